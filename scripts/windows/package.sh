#!/bin/sh
# Packs the Windows build into quorvale-windows-x64.zip (in build-windows/):
# a folder "Quorvale" a user unzips anywhere and starts quorvale.exe from.
# It holds both programs, the files they look for beside themselves, Qt's
# DLLs and plugins (the Windows platform, the Windows styles, the picture
# formats) and MinGW's run-time DLLs. Builds first what is not built.
set -e
root="$(cd "$(dirname "$0")/../.." && pwd)"
cd "$root"
scripts/windows/build.sh quorvale quorvale-cli
qt="$(scripts/windows/build-qt.sh)"
stage="build-windows/package/Quorvale"
rm -rf "build-windows/package"
mkdir -p "$stage/platforms" "$stage/styles" "$stage/imageformats"
cp build-windows/quorvale.exe build-windows/quorvale-cli.exe "$stage/"
cp -R resources/beside/. "$stage/"
for dll in Qt6Core Qt6Gui Qt6Widgets; do cp "$qt/bin/$dll.dll" "$stage/"; done
cp "$qt/plugins/platforms/qwindows.dll" "$stage/platforms/"
cp "$qt/plugins/styles/qwindowsvistastyle.dll" "$stage/styles/"
cp "$qt/plugins/imageformats/"*.dll "$stage/imageformats/"
for dll in libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll; do
    cp "$(x86_64-w64-mingw32-g++-posix -print-file-name="$dll")" "$stage/"
done
# Debugging symbols stay in the build and the cache; the package gets
# stripped copies.
find "$stage" \( -name "*.exe" -o -name "*.dll" \) -exec x86_64-w64-mingw32-strip --strip-unneeded {} +
cp packaging/windows/README.txt "$stage/"
zip="$root/build-windows/quorvale-windows-x64.zip"
rm -f "$zip"
(cd "build-windows/package" && zip -qr9 "$zip" Quorvale)
echo "$zip"
