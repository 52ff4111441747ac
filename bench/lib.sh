# The pieces bench/run and the scripts of its parts (bench/run-export-parts)
# share: the driver's registration, the logins, the timing of whole
# processes and the alternated comparisons. Sourced, never run; expects
# $build, $work, $repeat, $results and $details to be set by the script.

# SQLite's ODBC driver registered as "SQL Server", the way the demo does it:
# quorvale-demo-setup finds the driver in the program's driver folders,
# writes the registration under the folder it is given and prints it.
register_sqlite_driver() {
    unset ODBCINI ODBCINSTINI
    setup=$("$build/quorvale-demo-setup" "$work/demo" 2>"$work/setup-messages") ||
        { cat "$work/setup-messages" >&2; exit 1; }
    ODBCSYSINI=$(printf '%s\n' "$setup" | sed -n 's/^ODBCSYSINI=//p')
    [ -n "$ODBCSYSINI" ] || { echo "quorvale-demo-setup printed no ODBCSYSINI" >&2; exit 1; }
    export ODBCSYSINI QUORVALE_PASSWORD=bench
}

login() { echo "--server localhost --database $1"; }
# The connection string quorvale-cli builds for that login (port 1433, no
# user), with the StepAPI=1 it adds for SQLite's driver: the floor connects
# with the same one.
connection() {
    echo "Driver={SQL Server};Server=localhost,1433;Database=$1;Uid=;Pwd=$QUORVALE_PASSWORD;StepAPI=1;"
}

# Runs a command, prints its wall time in seconds (to the microsecond).
timed() {
    local start=$EPOCHREALTIME end
    "$@" >/dev/null 2>"$work/stderr" ||
        { cat "$work/stderr" >&2; echo "failed: $*" >&2; exit 1; }
    end=$EPOCHREALTIME
    awk -v a="$start" -v b="$end" 'BEGIN {printf "%.4f\n", b - a}'
}

median() { sort -n | awk '{a[NR]=$1} END {print (NR%2) ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }
verdict() { awk -v r="$1" -v t="$2" 'BEGIN {print (r <= t) ? "met" : "MISSED"}'; }
sec() { awk -v s="$1" 'BEGIN {printf (s < 1) ? "%.3f s" : "%.2f s", s}'; }
files_in() { find "$1" -maxdepth 1 -type f -name "$2" | wc -l; }

# The sides of every comparison: side_NAME prepares its start (outside the
# timing: a fresh folder or table, the dirty pages written back) and prints
# its time. alternate NAME... runs one of each per round, $repeat rounds;
# times[NAME] collects them.
declare -A times
alternate() {
    local side t order round count=$#
    for side in "$@"; do times[$side]=""; done
    for round in $(seq "$repeat"); do
        # Each side takes every place in the round in turn and follows each
        # of the others: the order turns by one every round, and runs
        # backwards every other full turn. The place matters: a run right
        # after a large folder was removed pays a little for it, and with
        # three sides simply run forwards and backwards the middle one
        # (always second) came out 3 to 5 % faster than the same program at
        # the ends.
        local turn=$(((round - 1) % count))
        order=("${@:turn+1}" "${@:1:turn}")
        if [ $((((round - 1) / count) % 2)) = 1 ]; then
            local forwards=("${order[@]}")
            order=()
            for side in "${forwards[@]}"; do order=("$side" "${order[@]}"); done
        fi
        for side in "${order[@]}"; do
            t=$("side_$side")
            times[$side]+="$t "
        done
        echo "  round $round:$(for side in "$@"; do printf ' %s %s' "$side" "$(echo "${times[$side]}" | awk '{print $NF}')"; done)"
    done
}
med() { printf '%s\n' ${times[$1]} | median; }
runs() { echo "${times[$1]}" | sed 's/ $//'; }

say() { echo "$*"; echo "$*" >> "$results"; }
# compare LABEL A B REFERENCE-LABEL TARGET: a table line from two sides;
# a TARGET of "reported" only reports the ratio.
compare() {
    local a b r target
    a=$(med "$2"); b=$(med "$3"); r=$(ratio "$a" "$b")
    target="<= $5: $(verdict "$r" "$5")"
    [ "$5" != reported ] || target=reported
    say "| $1 | $(sec "$a") | $(sec "$b") ($4) | $r | $target |"
    echo "- $1: $2 $(runs "$2") s; $3 $(runs "$3") s" >> "$details"
}

# A fresh empty folder; the kernel's share of removing the last one's
# files is left to finish before the timing starts.
fresh() { rm -rf "$1"; mkdir "$1"; sync; sleep 0.5; }
