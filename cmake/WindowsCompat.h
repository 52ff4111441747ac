// Included first in every file of the Windows build (cmake/Windows.cmake).
#pragma once
// Windows' ODBC headers expect <windows.h> before them.
#include <windows.h>
// errno values the shared sources name that MinGW's run-time has not:
// no Windows error is turned into them.
#include <errno.h>
#ifndef EDQUOT
#define EDQUOT 122
#endif
