#!/bin/sh
# Installs what the Windows build needs beside the Linux one, only when one
# is missing: MinGW-w64 with POSIX threads (which Qt for MinGW expects),
# Wine to run the programs and tests, and zip for the package. Qt for MinGW
# itself comes from scripts/windows/build-qt.sh.
set -e
missing=""
for package in g++-mingw-w64-x86-64-posix wine wine64 zip libgtest-dev; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $package"
    fi
done
[ -n "$missing" ] || exit 0
echo "Installing:$missing"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null 2>&1 || { echo "Please run as root, or install sudo." >&2; exit 1; }
    SUDO="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q < /dev/null
# shellcheck disable=SC2086
$SUDO apt-get install -y -q --no-install-recommends $missing < /dev/null
