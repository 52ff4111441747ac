#!/bin/sh
# Installs the Debian packages the build, the program and the tests need,
# only when one is missing, without asking anything. With --tests, also what
# only the tests need: Node's npm and the TDS client the lock file pins.
set -e
tests=false
[ "$1" = "--tests" ] && tests=true
# krb5-kdc, krb5-admin-server (kadmin.local), krb5-user (kinit) and
# python3-gssapi: the tests' throw-away Kerberos realm and the test server's
# side of a Kerberos login; libkrb5-dev: the GSSAPI the program asks
# whether the user holds a ticket.
PACKAGES="cmake ninja-build g++ pkg-config qt6-base-dev qt6-base-dev-tools libgl-dev
unixodbc unixodbc-dev libsqliteodbc tdsodbc libsqlite3-dev sqlite3
libgtest-dev libgmock-dev fonts-liberation2 xvfb xauth imagemagick python3 freetds-bin
clang-format openssl qtkeychain-qt6-dev libsecret-1-0 gnome-keyring dbus dbus-bin
libsecret-tools libgnutls28-dev krb5-kdc krb5-admin-server krb5-user python3-gssapi
libkrb5-dev"

missing=""
for package in $PACKAGES; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $package"
    fi
done
# Node and npm for the TDS conformance check, unless a Node is already there
# (one from elsewhere brings its own npm and conflicts with Debian's).
$tests && ! command -v npm >/dev/null 2>&1 && missing="$missing nodejs npm"

if [ -n "$missing" ]; then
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
fi

$tests || exit 0
# tedious, as its lock file pins it, for the TDS conformance check.
conformance="$(dirname "$0")/../tests/tds_conformance"
if [ ! -f "$conformance/node_modules/.package-lock.json" ] ||
   ! cmp -s "$conformance/package-lock.json" "$conformance/node_modules/.lock-installed"; then
    (cd "$conformance" && npm ci --no-audit --no-fund --loglevel=error < /dev/null &&
     cp package-lock.json node_modules/.lock-installed)
fi
