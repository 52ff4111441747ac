#!/bin/sh
# Cross-builds quorvale.exe and quorvale-cli.exe (and, with the tests, the
# test programs that run under Wine) into build-windows/: configures once,
# then builds what changed, the targets named as arguments or everything.
# Needs MinGW-w64 (scripts/windows/install-deps.sh) and Qt for MinGW
# (scripts/windows/build-qt.sh, which this runs).
set -e
cd "$(dirname "$0")/../.."
qt="$(scripts/windows/build-qt.sh)"
if [ ! -f build-windows/build.ninja ]; then
    echo "Configuring the Windows build in build-windows/ ..."
    launcher=""
    command -v ccache >/dev/null 2>&1 &&
        launcher="-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache"
    # shellcheck disable=SC2086
    cmake -S . -B build-windows -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake" \
        -DCMAKE_PREFIX_PATH="$qt" -DCMAKE_FIND_ROOT_PATH="$qt" \
        -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
        -DCMAKE_CROSSCOMPILING_EMULATOR="$PWD/scripts/windows/wine-run.sh" \
        $launcher >/dev/null
fi
if [ $# -gt 0 ]; then
    cmake --build build-windows -j2 --target "$@"
else
    cmake --build build-windows -j2
fi
