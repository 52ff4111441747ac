#!/bin/sh
# Installs the Debian packages the build, the program and the tests need,
# only when one is missing, without asking anything.
set -e
PACKAGES="cmake ninja-build g++ pkg-config qt6-base-dev qt6-base-dev-tools libgl-dev
unixodbc unixodbc-dev libsqliteodbc tdsodbc libsqlite3-dev sqlite3
libgtest-dev libgmock-dev fonts-liberation2 xvfb xauth imagemagick python3 clang-format"

missing=""
for package in $PACKAGES; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $package"
    fi
done
[ -z "$missing" ] && exit 0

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
