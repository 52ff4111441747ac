#!/bin/sh
# Makes Qt for MinGW (64-bit Windows) available in a cache folder and prints
# that folder: Core, Gui, Widgets, Test, the "windows" and "offscreen"
# platform plugins and the styles, built from Debian's qt6-base source of the
# version the host's Qt tools have (moc and rcc of the host build for it).
#
# Reused when the cache holds it. Else, when the same build made ahead lies
# beside the checkout (../shared/windows/qt-<version>-mingw-x86_64.tar.xz),
# it is unpacked; else Debian's source is fetched and built (about half an
# hour on two cores).
#
# With --check: only says whether it is there without a build (in the
# cache, or beside the checkout); exit status 1 when it is not.
#
# Environment: QUORVALE_QT_MINGW (the cache folder; default
# ${XDG_CACHE_HOME:-$HOME/.cache}/quorvale/qt-mingw), JOBS (default 2).
set -e
root="$(cd "$(dirname "$0")/../.." && pwd)"
prefix="${QUORVALE_QT_MINGW:-${XDG_CACHE_HOME:-$HOME/.cache}/quorvale/qt-mingw}"
jobs="${JOBS:-2}"

# The host's Qt version: the MinGW build must match its tools.
version="$(dpkg-query -W -f='${Version}' qt6-base-dev 2>/dev/null | sed 's/+.*//; s/-.*//')"
[ -n "$version" ] || { echo "The host's Qt (qt6-base-dev) is not installed." >&2; exit 1; }

made="$(dirname "$root")/shared/windows/qt-$version-mingw-x86_64.tar.xz"
if [ -f "$prefix/lib/cmake/Qt6/Qt6Config.cmake" ] && [ -f "$prefix/bin/Qt6Widgets.dll" ]; then
    echo "$prefix"
    exit 0
fi
if [ "$1" = "--check" ]; then
    [ -f "$made" ] && exit 0
    echo "Qt $version for MinGW is neither in $prefix nor beside the checkout ($made)."
    exit 1
fi

if [ -f "$made" ]; then
    echo "Unpacking $made into $prefix ..." >&2
    parent="$(dirname "$prefix")"
    mkdir -p "$parent"
    unpack="$(mktemp -d "$parent/.unpack.XXXXXX")"
    tar -xJf "$made" -C "$unpack"
    rm -rf "$prefix"
    mv "$unpack/qt-mingw" "$prefix"
    rmdir "$unpack"
    echo "$prefix"
    exit 0
fi

# Built from Debian's source package, fetched through a private sources
# list so that the machine's own apt settings stay as they are.
work="$(dirname "$prefix")/qt-mingw-build"
mkdir -p "$work/apt/lists/partial"
if ! ls "$work"/qt6-base_*.dsc >/dev/null 2>&1; then
    uris="$(sed -n 's/^URIs: *//p' /etc/apt/sources.list.d/debian.sources 2>/dev/null | head -n 1)"
    [ -n "$uris" ] || uris="$(sed -n 's/^deb  *\([^ ]*\) .*/\1/p' /etc/apt/sources.list 2>/dev/null | head -n 1)"
    [ -n "$uris" ] || { echo "No Debian registry found in the machine's apt sources." >&2; exit 1; }
    suite="$(. /etc/os-release && echo "$VERSION_CODENAME")"
    cat > "$work/apt/src.sources" <<SOURCES
Types: deb-src
URIs: $uris
Suites: $suite
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SOURCES
    apt="-o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts=$work/apt -o Dir::State::Lists=$work/apt/lists"
    # shellcheck disable=SC2086
    apt-get $apt update -q >&2
    # shellcheck disable=SC2086
    (cd "$work" && apt-get $apt source --download-only "qt6-base=$(dpkg-query -W -f='${Version}' qt6-base-dev)" >&2)
fi
source_dir="$work/qtbase-everywhere-src-$version"
if [ ! -d "$source_dir" ]; then
    tar -xJf "$work"/qt6-base_"$version"*.orig.tar.xz -C "$work"
fi
# Accessibility and tablet events are off: Debian's tarball leaves out the
# IAccessible2 and Wintab sources the Windows plugin would need for them.
cmake -S "$source_dir" -B "$work/build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=ON \
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DFEATURE_sql=OFF -DFEATURE_dbus=OFF \
    -DFEATURE_network=OFF -DFEATURE_opengl=OFF -DINPUT_opengl=no \
    -DFEATURE_printsupport=OFF -DFEATURE_testlib=ON -DFEATURE_concurrent=OFF \
    -DFEATURE_xml=OFF -DFEATURE_system_zlib=OFF -DFEATURE_vulkan=OFF \
    -DFEATURE_accessibility=OFF -DFEATURE_tabletevent=OFF >&2
cmake --build "$work/build" -j"$jobs" >&2
cmake --install "$work/build" >&2
rm -rf "$work"
echo "$prefix"
