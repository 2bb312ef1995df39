#!/bin/sh
# Verdicts under search and storage options: runs the verifier on small models
# whose answers are known, once per option set, and prints one line per option
# set with the verdict letters per model, flagging every answer that differs.
#   bench/verdict_matrix.sh [-b BUILD_DIR] [-n MAX_N] [-k] [OPTION_SET_FILTER]
# BUILD_DIR holds a built verifier (default build/dev; a release build is
# much faster). MAX_N is the largest Fischer and CSMA/CD instance run
# (default 4; with 5 the whole matrix takes some minutes). -k keeps going silently on
# matches and prints only the lines with a flag. OPTION_SET_FILTER, when given,
# is a grep pattern over the option set labels.
#
# Letters: S satisfied, N not satisfied, s maybe satisfied, n maybe not
# satisfied, E error. An exact option set must give the known letters; an
# approximating one (bit-state hashing, convex hull, lower/upper bounds where
# they over-approximate, random exploration) may give a maybe letter instead:
# "~" marks a maybe letter pointing the other way (possible with hash
# collisions, a coarse hull, or lower/upper bounds on a deadlock query; worth
# a look), "!" an exact letter that contradicts the known one, a failed run,
# or a time-out of 5 seconds. The exit status is 1 when some run has a "!".
#
# Afterwards the states stored and explored of a breadth-first LU run (the
# defaults) are compared with reference counts of an independent checker
# using the same search: bench/models/reference_counts.txt.
set -u
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$ROOT/build/dev
MAXN=4
ONLY_FLAGS=0
while [ $# -gt 0 ]; do
    case "$1" in
        -b) BUILD=$2; shift 2 ;;
        -n) MAXN=$2; shift 2 ;;
        -k) ONLY_FLAGS=1; shift ;;
        *) break ;;
    esac
done
FILTER=${1:-}
VERIFIER=$BUILD/verifier
[ -x "$VERIFIER" ] || { echo "no verifier in $BUILD" >&2; exit 2; }
TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT INT TERM

MODELS=$ROOT/bench/models
DATA=$ROOT/tests/e2e/data

# name|model|queries|known letters[|y when only symbolic post-stable traces
# can be shown: option sets asking for other traces are left out, "-"]
models() {
    n=2
    while [ "$n" -le "$MAXN" ]; do
        if [ "$n" -eq 2 ]; then f=SNS; else f=SNSN; fi
        echo "fi$n|$MODELS/fischer_$n.xml|$MODELS/fischer_$n.q|$f"
        n=$((n + 1))
    done
    n=2
    while [ "$n" -le "$MAXN" ]; do
        echo "cs$n|$MODELS/csmacd_$n.xml|$MODELS/csmacd_$n.q|SSNS"
        n=$((n + 1))
    done
    echo "fx|$ROOT/examples/fischer.xta|$ROOT/examples/fischer.q|SSSN"
    echo "tim|$DATA/timing.xta|$DATA/timing.q|SNSNSSNSNS"
    echo "live|$DATA/timing.xta|$DATA/timing_liveness.q|SSNNN"
    echo "simp|$DATA/simple.xta|$DATA/simple.q|SNS"
    echo "loop|$DATA/loop.xta|$DATA/loop.q|SSNS"
    echo "prio|$DATA/priority.xta|$DATA/priority.q|SNSSNS|y"
    echo "chA|$DATA/chart_alternating.xml|$DATA/chart.q|SSSS"
    echo "chE|$DATA/chart_early.xml|$DATA/chart.q|NSSN"
}

# class|label|options (class: x exact, a approximating)
option_sets() {
    cat <<EOF
x|default|
x|-o 0|-o 0
x|-o 1|-o 1
x|-o 2 -r 1|-o 2 -r 1
x|-o 2 -r 9|-o 2 -r 9
x|-b -d|-b -d
x|-d|-d
x|-C|-C
x|-C -o 1|-C -o 1
x|repr 0|--state-representation 0
x|repr 1|--state-representation 1
x|-n 1|-n 1
x|-n 2|-n 2
x|-n 3|-n 3
a|-n 4|-n 4
x|-n 2 -o 1|-n 2 -o 1
x|-n 3 -o 1|-n 3 -o 1
a|-n 4 -o 1|-n 4 -o 1
x|-n 3 -C|-n 3 -C
x|discr 0|--discrete-representation 0
x|discr 1|--discrete-representation 1
x|discr 1 -C -o 1|--discrete-representation 1 -C -o 1
x|-S 0|-S 0
x|-S 1|-S 1
x|-S 2|-S 2
x|-S 3|-S 3
x|-S 3 -o 1|-S 3 -o 1
x|-S 2 -C|-S 2 -C
x|-S 0 -n 2|-S 0 -n 2
x|-T|-T
x|-T -o 1|-T -o 1
x|-T -S 3|-T -S 3
x|-T -C -o 2|-T -C -o 2 -r 3
x|-T -n 3|-T -n 3
x|-T -n 1|-T -n 1
x|-t 0|-t 0
x|-t 1|-t 1
x|-t 2|-t 2
x|-t 0 -y|-t 0 -y
x|-t 0 -Y|-t 0 -Y
x|-t 0 -o 1|-t 0 -o 1
x|-t 0 -C|-t 0 -C
x|-t 0 -T|-t 0 -T
x|-t 1 -T|-t 1 -T
x|-t 0 -S 3|-t 0 -S 3
x|-t 1 -o 3|-t 1 -o 3
x|-t 2 -o 3|-t 2 -o 3
x|-T -t 2 -o 3|-T -t 2 -o 3
x|-t 1 -o 4|-t 1 -o 4 -r 2
x|-t 2 -o 4|-t 2 -o 4 -r 5
x|-t 1 -o 1|-t 1 -o 1
x|-t 0 -f|-t 0 -f $TMP/trace
x|-t 0 -X|-t 0 -X $TMP/saved
x|-t 0 -n 3|-t 0 -n 3
a|-Z|-Z
a|-Z -o 1|-Z -o 1
a|-Z -H 5|-Z -H 5
a|-Z -H 16|-Z -H 16
a|-Z -t 0|-Z -t 0
a|-Z -n 3|-Z -n 3
a|repr 2|--state-representation 2
a|-A|-A
a|-A -o 1|-A -o 1
a|-A -t 0|-A -t 0
a|-A -T|-A -T
a|repr 3|--state-representation 3
a|-A -n 3|-A -n 3
a|-A -n 2|-A -n 2
a|-A -S 2 -t 0 -n 4|-A -S 2 -t 0 -n 4
a|-A -S 3 -t 0 -n 4 -o 1|-A -S 3 -t 0 -n 4 -o 1
x|-C -A|-C -A
EOF
}

# The verdict letters of a report, as the end-to-end tests read them.
letters() {
    sed -n 's/.* -- Formula is satisfied\./S/p; s/.* -- Formula is NOT satisfied\./N/p;
            s/.* -- Formula MAY be satisfied\./s/p; s/.* -- Formula MAY NOT be satisfied\./n/p;
            s/.* -- Aborted\./A/p' | tr -d '\n'
}

upper() { printf '%s' "$1" | tr 'sn' 'SN'; }

# Compares got with known for one option class; prints the mark.
judge() {
    class=$1 got=$2 known=$3
    [ "$got" = "$known" ] && { echo ""; return; }
    [ "$class" = x ] && { echo "!"; return; }
    [ ${#got} -eq ${#known} ] || { echo "!"; return; }
    mark=""
    i=1
    while [ "$i" -le ${#known} ]; do
        g=$(printf '%s' "$got" | cut -c"$i")
        k=$(printf '%s' "$known" | cut -c"$i")
        if [ "$g" != "$k" ]; then
            case "$g" in
                s|n) [ "$(upper "$g")" = "$k" ] || mark="~" ;;
                *) echo "!"; return ;;
            esac
        fi
        i=$((i + 1))
    done
    echo "$mark"
}

models >"$TMP/models"
header=$(printf '%-20s' "options")
while IFS='|' read -r name model queries known symbolic; do
    header="$header $(printf '%-11s' "$name")"
done <"$TMP/models"
echo "$header"
row=$(printf '%-20s' "known")
while IFS='|' read -r name model queries known symbolic; do
    row="$row $(printf '%-11s' "$known")"
done <"$TMP/models"
echo "$row"

flags=0
option_sets >"$TMP/sets"
while IFS='|' read -r class label options; do
    if [ -n "$FILTER" ] && ! printf '%s\n' "$label" | grep -q -e "$FILTER"; then
        continue
    fi
    row=$(printf '%-20s' "$label")
    flagged=0
    while IFS='|' read -r name model queries known symbolic; do
        if [ "${symbolic:-}" = y ]; then
            case "$options" in
                *-t*-y*|*-y*-t*) ;;
                *-t*) row="$row $(printf '%-11s' -)"; continue ;;
            esac
        fi
        # shellcheck disable=SC2086
        timeout 5 "$VERIFIER" -q -s $options "$model" "$queries" >"$TMP/out" 2>"$TMP/err" </dev/null
        status=$?
        got=$(letters <"$TMP/out")
        if [ "$status" -eq 124 ]; then
            cell="T/O!"
        elif [ "$status" -ne 0 ]; then
            cell="${got}E$status!"
        else
            cell="$got$(judge "$class" "$got" "$known")"
            # A run that reports an error on a query shows it on stderr.
            if grep -q 'error' "$TMP/err"; then cell="${cell}E!"; fi
        fi
        case "$cell" in
            *!*) flagged=1 ;;
        esac
        case "$cell" in
            *!*|*~*)
                     printf '%s\n' "$label | $name | $options | got $got known $known | status $status" >>"$TMP/flags"
                     head -3 "$TMP/err" | sed 's/^/    /' >>"$TMP/flags" ;;
        esac
        row="$row $(printf '%-11s' "$cell")"
    done <"$TMP/models"
    [ "$flagged" -eq 1 ] && flags=$((flags + 1))
    if [ "$ONLY_FLAGS" -eq 0 ] || [ "$flagged" -eq 1 ]; then echo "$row"; fi
done <"$TMP/sets"

echo
if [ -s "$TMP/flags" ]; then
    echo "flagged runs:"
    cat "$TMP/flags"
else
    echo "no flagged runs"
fi

# State counts of the breadth-first LU search against the reference counts.
REF=$MODELS/reference_counts.txt
if [ -f "$REF" ] && [ -z "$FILTER" ]; then
    echo
    printf '%-12s %5s %10s %10s %10s %10s\n' model query stored ref_stored explored ref_visited
    grep -v '^#' "$REF" | while read -r model query visited stored; do
        n=${model#*_}
        n=${n%.xml}
        [ "$n" -le "$MAXN" ] || continue
        out=$("$VERIFIER" -q -s -u --query-index $((query - 1)) "$MODELS/$model" "$MODELS/${model%.xml}.q" 2>&1)
        got_stored=$(printf '%s\n' "$out" | sed -n 's/.* -- Size : \([0-9]*\).*/\1/p' | head -1)
        got_explored=$(printf '%s\n' "$out" | sed -n 's/.* -- States explored : \([0-9]*\).*/\1/p' | head -1)
        mark=""
        [ "${got_stored:-x}" = "$stored" ] || mark="  (stored differs)"
        printf '%-12s %5s %10s %10s %10s %10s%s\n' "$model" "$query" "${got_stored:--}" "$stored" \
            "${got_explored:--}" "$visited" "$mark"
    done
fi
[ "$flags" -eq 0 ]
