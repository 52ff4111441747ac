#!/usr/bin/env bash
# Builds the engine benchmarks in Release (into build-bench/), registers the
# SQLite ODBC driver as "SQL Server" through quorvale-demo-setup (in a scratch
# folder) and runs them.
#
#   bench/run-engines.sh [--only export|import|gather] [benchmark options]
#
# The options go to every benchmark: --quick for a short trial run,
# --repeat N, --work-dir DIR, sizes and counts (see --help).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build="$root/build-bench"

only=""
args=()
while [ $# -gt 0 ]; do
    case "$1" in
        --only) only="${2:?--only needs export, import or gather}"; shift 2 ;;
        --only=*) only="${1#--only=}"; shift ;;
        *) args+=("$1"); shift ;;
    esac
done
case "$only" in
    ""|export|import|gather) ;;
    *) echo "--only takes export, import or gather" >&2; exit 2 ;;
esac

# The build's chatter is shown only when it fails.
build_log=$(mktemp "${TMPDIR:-/tmp}/quorvale-bench-build-XXXXXX")
if ! { cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
             -DQUORVALE_BENCH=ON -DQUORVALE_TESTS=OFF &&
       cmake --build "$build" -j2 --target quorvale-demo-setup bench_export bench_import \
             bench_gather; } >"$build_log" 2>&1; then
    cat "$build_log" >&2
    rm -f "$build_log"
    exit 1
fi
rm -f "$build_log"

command -v sqlite3 >/dev/null || { echo "the sqlite3 shell is missing (Debian package sqlite3)" >&2; exit 1; }

# SQLite's ODBC driver registered as "SQL Server", the way the demo does it:
# quorvale-demo-setup finds the driver in the program's driver folders,
# writes the registration under the folder it is given and prints it.
demo_dir=$(mktemp -d "${TMPDIR:-/tmp}/quorvale-bench-demo-XXXXXX")
trap 'rm -rf "$demo_dir"' EXIT
unset ODBCINI ODBCINSTINI
setup=$("$build/quorvale-demo-setup" "$demo_dir/demo" 2>"$demo_dir/setup-messages") ||
    { cat "$demo_dir/setup-messages" >&2; exit 1; }
ODBCSYSINI=$(printf '%s\n' "$setup" | sed -n 's/^ODBCSYSINI=//p')
[ -n "$ODBCSYSINI" ] || { echo "quorvale-demo-setup printed no ODBCSYSINI" >&2; exit 1; }
export ODBCSYSINI
driver=$(sed -n 's/^Driver=//p' "$ODBCSYSINI/odbcinst.ini")

echo "Quorvale engine benchmarks, $(date -u '+%Y-%m-%d %H:%M UTC') on $(uname -n), $(nproc) cores"
echo "SQLite ODBC driver $driver; $(sqlite3 --version | cut -d' ' -f1-2 | sed 's/^/sqlite3 shell /')"
for name in export import gather; do
    if [ -z "$only" ] || [ "$only" = "$name" ]; then
        "$build/bench/bench_$name" "${args[@]+"${args[@]}"}"
    fi
done
