#!/bin/bash
# Plants each fault of a list in the program, one at a time, builds, runs the
# tests of the affected area, and puts the source back. A fault is "caught"
# when at least one of those tests fails.
#
#   scripts/mutation-run.sh [MUTANTS-FILE [ID...]]
#
# MUTANTS-FILE (scripts/mutants.txt when not given) holds blocks separated by
# blank lines; '#' starts a comment line:
#   mutant: transfer-export-off-by-one
#   file:   src/core/transfer/ExportBlobField.cpp
#   sed:    s/offset < size/offset <= size/
#   tests:  ExportBlobFieldTest|CliTest
#   build:  transfer_tests cli_tests     (optional: the targets to build; all when left out)
# The sed expression must change the file (else the mutant is reported as not
# applied, and the list needs mending). "tests" is a ctest -R regex. With IDs,
# only those mutants run. Results go to standard output and build/mutation.log.
set -u
cd "$(dirname "$0")/.."
list=${1:-scripts/mutants.txt}
shift || true
wanted=" $* "
log=build/mutation.log
: >"$log"
caught=0 survived=0 broken=0 unapplied=0
rebuilt=""
survivors=""

restore() {
    # Put back with a new time stamp: with its old one the build would keep
    # the planted fault's object file.
    if [ -n "${backup:-}" ] && [ -f "$backup" ]; then
        cp "$backup" "$file" && rm -f "$backup"
    fi
    backup=""
}
trap 'restore; exit 130' INT TERM

run_one() {
    local id=$1 file=$2 expr=$3 tests=$4 targets=$5
    if [ "$wanted" != "  " ] && [[ "$wanted" != *" $id "* ]]; then return; fi
    if [ ! -f "$file" ]; then
        echo "$id: NOT APPLIED (no file $file)"; unapplied=$((unapplied + 1)); return
    fi
    backup=$(mktemp)
    cp "$file" "$backup"
    sed -i -e "$expr" "$file"
    if cmp -s "$file" "$backup"; then
        restore
        echo "$id: NOT APPLIED (sed changed nothing)"; unapplied=$((unapplied + 1)); return
    fi
    {
        echo "=== $id: $file: $expr"
        diff -u "$backup" "$file"
    } >>"$log"
    local started=$SECONDS
    # What was built with a fault in it is built again at the end.
    if [ -z "$targets" ]; then rebuilt=all; elif [ "$rebuilt" != all ]; then rebuilt="$rebuilt $targets"; fi
    # shellcheck disable=SC2086
    if ! cmake --build build -j2 ${targets:+--target $targets} >>"$log" 2>&1; then
        restore
        echo "$id: DOES NOT BUILD (not counted)"; broken=$((broken + 1)); return
    fi
    local out status attempt
    # The first failing test decides, once it has failed again on its own (a
    # test that fails only under load decides nothing): the rest need not run.
    for attempt in 1 2; do
        out=$(cd build && QT_QPA_PLATFORM=offscreen ctest -j2 --stop-on-failure --timeout 180 \
            -R "$tests" 2>&1)
        status=$?
        echo "$out" >>"$log"
        [ $status -eq 0 ] && break
        if (cd build && QT_QPA_PLATFORM=offscreen ctest --rerun-failed --timeout 180 >>"../$log" 2>&1); then
            echo "(failed only once: run again)" >>"$log"
            status=0
        else
            break
        fi
    done
    restore
    if [ $status -ne 0 ]; then
        local first
        first=$(echo "$out" | grep -E '\((Failed|Timeout|SEGFAULT|Subprocess aborted|Exception)' |
            head -1 | sed -E 's/^[[:space:]]*[0-9]+ - //')
        echo "$id: caught by $first ($((SECONDS - started)) s)"; caught=$((caught + 1))
    elif echo "$out" | grep -q 'No tests were found'; then
        echo "$id: NO TESTS MATCH '$tests'"; unapplied=$((unapplied + 1))
    else
        echo "$id: SURVIVED ($tests) ($((SECONDS - started)) s)"; survived=$((survived + 1)); survivors="$survivors $id"
    fi
}

flush() {
    if [ -n "$id" ]; then run_one "$id" "$file" "$expr" "$tests" "$targets"; fi
    id="" file="" expr="" tests="" targets=""
}

id="" file="" expr="" tests="" targets=""
while IFS= read -r line || [ -n "$line" ]; do
    case "$line" in
        '#'*) ;;
        mutant:*) id=$(echo "${line#mutant:}" | xargs) ;;
        file:*) file=$(echo "${line#file:}" | xargs) ;;
        sed:*) expr=$(echo "${line#sed:}" | sed -E 's/^ +//') ;;
        tests:*) tests=$(echo "${line#tests:}" | sed -E 's/^ +//; s/ +$//') ;;
        build:*) targets=$(echo "${line#build:}" | xargs) ;;
        '') flush ;;
    esac
done <"$list"
flush
# Leave the build matching the source again (only the targets a fault was
# built into: the others never saw one).
if [ "$rebuilt" = all ]; then
    cmake --build build -j2 >>"$log" 2>&1
elif [ -n "$rebuilt" ]; then
    # shellcheck disable=SC2046
    cmake --build build -j2 --target $(echo "$rebuilt" | xargs -n1 | sort -u) >>"$log" 2>&1
fi
total=$((caught + survived))
echo "caught $caught of $total ($((total > 0 ? caught * 100 / total : 0)) %);" \
    "not built: $broken; not applied: $unapplied"
[ -n "$survivors" ] && echo "survivors:$survivors"
exit 0
