#include "core/module_instance.h"

#include <dlfcn.h>

namespace
{
HINSTANCE LoadAddressOfThisLibrary()
{
    Dl_info info{};
    if (dladdr(&g_usProductVersion, &info) != 0 && info.dli_fbase != nullptr)
    {
        return info.dli_fbase;
    }
    // Never null: a null handle would mean "no library".
    static char marker;
    return &marker;
}
} // namespace

const WORD g_usProductVersion[4] = {1, 1, 2, 1};
const HINSTANCE g_hInstance = LoadAddressOfThisLibrary();
