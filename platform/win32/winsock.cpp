#include "win32/win32.h"

int WSAStartup(WORD versionRequested, WSADATA* data)
{
    constexpr int WSAEFAULT = 10014;
    if (data == nullptr)
    {
        return WSAEFAULT;
    }
    data->wVersion = versionRequested;
    data->wHighVersion = MAKEWORD(2, 2);
    return 0;
}
