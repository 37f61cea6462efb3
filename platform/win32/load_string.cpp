// LoadStringW over the string table of the library that carries the texts. Kept in a file of its
// own so that a program that links this library without a string table does not need one.
#include <cwchar>

#include "win32/win32.h"

int LoadStringW(HINSTANCE /*instance*/, UINT id, LPWSTR buffer, int cchBufferMax)
{
    if (buffer == nullptr || cchBufferMax <= 0)
    {
        return 0;
    }
    const wchar_t* text = FindStringResource(id);
    if (text == nullptr)
    {
        buffer[0] = L'\0';
        return 0;
    }
    const size_t length = wcsnlen(text, static_cast<size_t>(cchBufferMax) - 1);
    wmemcpy(buffer, text, length);
    buffer[length] = L'\0';
    return static_cast<int>(length);
}
