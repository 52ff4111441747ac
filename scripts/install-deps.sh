#!/bin/sh
# Installs the Debian packages the build, the program and the tests need,
# only when one is missing, without asking anything. With --tests, also what
# only the tests need: Node's npm and the TDS client the lock file pins.
set -e
tests=false
[ "$1" = "--tests" ] && tests=true
PACKAGES="cmake ninja-build g++ pkg-config qt6-base-dev qt6-base-dev-tools libgl-dev
unixodbc unixodbc-dev libsqliteodbc tdsodbc libsqlite3-dev sqlite3
libgtest-dev libgmock-dev fonts-liberation2 xvfb xauth imagemagick python3 freetds-bin
clang-format openssl libssl-dev qtkeychain-qt6-dev libsecret-1-0 gnome-keyring dbus dbus-bin
libsecret-tools libgnutls28-dev libkrb5-dev"

# Only for the tests: krb5-kdc, krb5-admin-server (kadmin.local), krb5-user
# (kinit) and python3-gssapi make the tests' throw-away Kerberos realm and the
# test server's side of a Kerberos login.
$tests && PACKAGES="$PACKAGES krb5-kdc krb5-admin-server krb5-user python3-gssapi"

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
    # The Kerberos packages would start a KDC and an admin server of the
    # machine's own (the tests make their own realm); where no policy keeps
    # services from starting, one is put in place for the install alone, so a
    # service that cannot start on a fresh machine fails no install.
    policy=/usr/sbin/policy-rc.d
    if [ ! -e "$policy" ]; then
        printf '#!/bin/sh\nexit 101\n' | $SUDO tee "$policy" >/dev/null
        $SUDO chmod 755 "$policy"
        trap '$SUDO rm -f "$policy"' EXIT
    fi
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
