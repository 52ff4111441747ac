#!/bin/sh
# Runs a program of the Windows build under Wine: in a private WINEPREFIX
# (build-windows/wineprefix, made on first use and set to Windows 10, which
# Qt 6 needs), without Wine's debug output, with Qt's and MinGW's DLLs on
# the path and the offscreen platform unless one is chosen. ctest runs the
# Windows tests through it (CMAKE_CROSSCOMPILING_EMULATOR).
#   scripts/windows/wine-run.sh build-windows/quorvale-cli.exe --help
set -e
root="$(cd "$(dirname "$0")/../.." && pwd)"
qt="$("$root/scripts/windows/build-qt.sh")"
export WINEPREFIX="${QUORVALE_WINEPREFIX:-$root/build-windows/wineprefix}"
export WINEDEBUG=-all
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
runtime="$(dirname "$(x86_64-w64-mingw32-g++-posix -print-file-name=libstdc++-6.dll)")"
pthread="$(dirname "$(x86_64-w64-mingw32-g++-posix -print-file-name=libwinpthread-1.dll)")"
export WINEPATH="Z:$qt/bin;Z:$runtime;Z:$pthread"
if [ ! -f "$WINEPREFIX/.quorvale-ready" ]; then
    mkdir -p "$WINEPREFIX"
    # One maker at a time (ctest runs tests side by side).
    (
        flock 9
        if [ ! -f "$WINEPREFIX/.quorvale-ready" ]; then
            wine wineboot -i >/dev/null 2>&1
            wine winecfg /v win10 >/dev/null 2>&1
            wineserver -w
            touch "$WINEPREFIX/.quorvale-ready"
        fi
    ) 9>"$WINEPREFIX.lock"
fi
exec wine "$@"
