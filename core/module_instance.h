// The library's module handle and product version, set while the library loads.
#pragma once

#include "win32/win32.h"

// The library's own module handle (the load address of the library); every string-table text is
// loaded through it.
extern const HINSTANCE g_hInstance;
// Major, minor, patch, build. The library carries no version resource, so it is 1.1.2 build 1.
extern const WORD g_usProductVersion[4];
