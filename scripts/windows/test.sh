#!/bin/sh
# Cross-builds the Windows tests and runs them under Wine, when what they
# need is here: MinGW-w64, Wine and Qt for MinGW (in the cache or beside the
# checkout; Qt is never built from source here). Otherwise says what is
# missing and succeeds: the Linux suite does not depend on it.
set -e
cd "$(dirname "$0")/../.."
missing=""
command -v x86_64-w64-mingw32-g++-posix >/dev/null 2>&1 || missing="MinGW-w64 (g++-mingw-w64-x86-64-posix)"
command -v wine >/dev/null 2>&1 || missing="${missing:+$missing, }Wine (wine, wine64)"
if [ -n "$missing" ]; then
    echo "Windows tests not run: $missing not installed (scripts/windows/install-deps.sh)."
    exit 0
fi
if ! reason="$(scripts/windows/build-qt.sh --check)"; then
    echo "Windows tests not run: $reason Make it with scripts/windows/build-qt.sh."
    exit 0
fi
echo "Windows tests: cross-building and running them under Wine ..."
scripts/windows/build.sh windows_platform_tests quorvale-cli
cd build-windows
ctest --output-on-failure -j2 "$@"
