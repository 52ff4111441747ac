#!/usr/bin/env bash
# Peak memory and time of one large value over FreeTDS into and out of the
# TDS test server (tests/fixtures/tds_server.py), through quorvale-cli as a
# user runs it, into a table with a key (an identity column) and into one
# without. Each value is a file of random bytes; what comes back is checked
# byte for byte (cmp) and by SHA-256 against the file.
#
# Target: a 512 MiB value into and out of the table with a key in at most
# 100 MiB of peak memory each way. Values of 64 MiB and less go whole, as
# do values of a table without a key (FreeTDS then holds the value whole).
#
#   bench/large-values.sh [--sizes "64 256 512"] [--work-dir DIR] [--no-results]
#
# Builds quorvale-cli in Release into build-release/, prints the table and,
# unless --no-results, writes it into its own section at the end of
# bench/RESULTS.md (replacing that section from an earlier run).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build="$root/build-release"
sizes="64 256 512"
work_parent="${TMPDIR:-/tmp}"
write_results=1
given=()
while [ $# -gt 0 ]; do
    case "$1" in
        --sizes) sizes="$2"; given+=("$1" "\"$2\""); shift 2 ;;
        --work-dir) work_parent="$2"; given+=("$1" "$2"); shift 2 ;;
        --no-results) write_results=0; shift ;;
        *) echo "usage: bench/large-values.sh [--sizes \"64 256 512\"] [--work-dir DIR] [--no-results]" >&2
           exit 2 ;;
    esac
done

"$root/scripts/install-deps.sh"
echo "Building in Release ..."
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORVALE_TESTS=OFF \
      -DQUORVALE_BENCH=ON >/dev/null
cmake --build "$build" -j2 --target quorvale-cli >/dev/null
cli="$build/quorvale-cli"

# The files, the copies and the server's SQLite file on tmpfs when there is
# one, so that the figures are the processes', not the disk's.
work=$(mktemp -d "$work_parent/quorvale-large-XXXXXX")
data="$work"
if [ -d /dev/shm ] && [ -w /dev/shm ] && [ "$(stat -f -c %T /dev/shm)" = tmpfs ]; then
    data=$(mktemp -d /dev/shm/quorvale-large-XXXXXX)
fi
tds_pid=""
trap '[ -z "$tds_pid" ] || kill "$tds_pid" 2>/dev/null; rm -rf "$work" "$data"' EXIT

# FreeTDS registered as "SQL Server" in a folder of its own.
unset ODBCINI ODBCINSTINI
tds_driver=""
for dir in /usr/lib/*/odbc /usr/lib/odbc /usr/local/lib/odbc /usr/lib64 /usr/local/lib; do
    if [ -f "$dir/libtdsodbc.so" ]; then tds_driver="$dir/libtdsodbc.so"; break; fi
done
[ -n "$tds_driver" ] || { echo "FreeTDS's ODBC driver (libtdsodbc.so) is not installed" >&2; exit 1; }
mkdir "$work/odbc"
printf '[SQL Server]\nDriver=%s\n' "$tds_driver" > "$work/odbc/odbcinst.ini"
export ODBCSYSINI="$work/odbc" QUORVALE_PASSWORD=bench

tds_db="$data/tds-server.db"
coproc tds_server {
    exec python3 "$root/tests/fixtures/tds_server.py" --database-file "$tds_db" --user quorvale \
         --password "$QUORVALE_PASSWORD" --database Sales 2>"$work/tds-server-messages"
}
tds_pid=$tds_server_PID
ready=""
read -r -t 30 ready tds_port <&"${tds_server[0]}" || true
[ "$ready" = READY ] ||
    { cat "$work/tds-server-messages" >&2; echo "the TDS test server did not start" >&2; exit 1; }
login=(--server 127.0.0.1 --port "$tds_port" --user quorvale --database Sales)

# The tables, named in the server's catalogue as CREATE TABLE names them:
# Keyed (id int IDENTITY, data varbinary(max)) and Plain (data varbinary(max)).
tds_sql() { sqlite3 -cmd ".timeout 10000" "$tds_db" "$@"; }
tds_sql "
  INSERT INTO tds_objects (id, schema_name, name, type, storage) VALUES
    (1, 'dbo', 'Keyed', 'TABLE', 'keyed_rows'), (2, 'dbo', 'Plain', 'TABLE', 'plain_rows');
  INSERT INTO tds_columns (object_id, ordinal, name, type, storage) VALUES
    (1, 1, 'id', 'int IDENTITY(1,1)', 'c1'), (1, 2, 'data', 'varbinary(max)', 'c2'),
    (2, 1, 'data', 'varbinary(max)', 'c1');
  CREATE TABLE keyed_rows (c1, c2);
  CREATE TABLE plain_rows (c1);"

# Runs a command, prints "seconds peak-MiB".
measure() {
    /usr/bin/time -f "%e %M" -o "$work/time" "$@" >/dev/null 2>"$work/stderr" ||
        { cat "$work/stderr" >&2; echo "failed: $*" >&2; exit 1; }
    awk '{printf "%.1f %.0f\n", $1, $2 / 1024}' "$work/time"
}

rows=()
for mib in $sizes; do
    echo "One value of $mib MiB ..."
    head -c $((mib * 1048576)) /dev/urandom > "$data/in.bin"
    want=$(sha256sum < "$data/in.bin" | cut -d' ' -f1)
    for table in Keyed Plain; do
        tds_sql "DELETE FROM keyed_rows; DELETE FROM plain_rows;"
        read -r in_s in_mib < <(measure "$cli" import "$table" data "$data/in.bin" "${login[@]}")
        rm -rf "$data/out"
        mkdir "$data/out"
        read -r out_s out_mib < <(measure "$cli" export "$table" data --folder "$data/out" \
                                  --name v --ext bin "${login[@]}")
        got=$(sha256sum < "$data/out/v1.bin" | cut -d' ' -f1)
        same=no
        cmp -s "$data/in.bin" "$data/out/v1.bin" && [ "$got" = "$want" ] && same=yes
        key=$([ "$table" = Keyed ] && echo "identity key" || echo "no key")
        rows+=("| $mib MiB | $key | $in_mib MiB | $in_s s | $out_mib MiB | $out_s s | $same |")
        echo "${rows[-1]}"
        rm -rf "$data/out"
    done
done

section() {
    echo "<!-- large-values: begin (written by bench/large-values.sh) -->"
    echo "## Large values over FreeTDS"
    echo ""
    echo "Command: \`bench/large-values.sh${given[*]+ ${given[*]}}\` — $(date -u '+%Y-%m-%d %H:%M UTC'), commit $(git -C "$root" rev-parse --short HEAD)"
    echo "Machine: $(nproc) cores, $(awk '/MemTotal/ {printf "%.0f GiB", $2/1048576}' /proc/meminfo), $(uname -sr); FreeTDS $(dpkg-query -W -f='${Version}' tdsodbc 2>/dev/null) to the TDS test server."
    echo ""
    echo "One value of random bytes, imported with \`quorvale-cli import\` and exported with"
    echo "\`quorvale-cli export\` (whole processes, peak resident memory by /usr/bin/time -f %M)."
    echo "Above 64 MiB a table with a key takes the value in chunks of 8040 × 1024 bytes"
    echo "(.WRITE appends in, SUBSTRING reads out, DATALENGTH and HASHBYTES before the COMMIT);"
    echo "otherwise the value goes whole and FreeTDS holds all of it. Byte-exact: cmp and"
    echo "SHA-256 of the exported file equal to the imported one's. The times are as much the"
    echo "test server's (Python over SQLite) as the program's: they say nothing of a real server."
    echo "Target: 512 MiB with a key ≤ 100 MiB each way."
    echo ""
    echo "| Value | Table | Import peak | Import time | Export peak | Export time | Byte-exact |"
    echo "|---|---|---|---|---|---|---|"
    printf '%s\n' "${rows[@]}"
    echo "<!-- large-values: end -->"
}
section > "$work/section.md"
if [ "$write_results" = 1 ]; then
    results="$here/RESULTS.md"
    # The section of an earlier run goes; the rest of the file stays as it is.
    awk '/<!-- large-values: begin/ {skip = 1} !skip {print} /<!-- large-values: end -->/ {skip = 0}' \
        "$results" > "$work/results.md"
    { cat "$work/results.md"; echo ""; cat "$work/section.md"; } > "$results"
    echo "Written to bench/RESULTS.md."
fi
