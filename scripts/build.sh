#!/bin/sh
# Configures once, then builds what changed, into build/: the targets named
# as arguments, or everything (the tests included) when none is named.
set -e
cd "$(dirname "$0")/.."
if [ ! -f build/build.ninja ]; then
    echo "Configuring the build in build/ ..."
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
if [ $# -gt 0 ]; then
    cmake --build build -j2 --target "$@"
else
    cmake --build build -j2
fi
