#!/bin/sh
# Scaling models: the release verifier on Fischer's protocol (K = 10), on
# the CSMA/CD bus protocol, on the FDDI token ring, on the train gate and on
# the critical region for growing numbers of processes, each with a query
# that needs the whole state space (a safety query that holds, or a
# reachability query that does not), the deadlock query on Fischer and on
# CSMA/CD, a leads-to query on both, and a sup query on Fischer.
#   bench/scaling.sh [-b BUILD_DIR] [MODEL[/QUERY][:OPTION,...]...]
# MODEL names a file of bench/models without its extension (fischer_10,
# csmacd_12, fddi_12, train_gate_5, critical_region_4); /deadlock asks
# `A[] not deadlock` (bench/models/deadlock.q) instead of the family's query,
# /leadsto and /sup the family's query of bench/models/FAMILY_leadsto.q or
# FAMILY_sup.q (`P1.req --> P1.wait` and `sup{P1.req}: P1.x` on Fischer,
# `Bus.Collision --> Bus.Loop` on CSMA/CD); options after a colon, separated
# by commas, go to the verifier (for example csmacd_10/deadlock:-o1 searches
# depth first). The default is every Fischer model from 6 to 11, every
# CSMA/CD model from 6 to 12, every FDDI model from 6 to 14, the train gate
# from 3 to 6, the critical region from 3 to 5, Fischer's deadlock query from
# 5 to 8 and at 10 and 11, CSMA/CD's deadlock query depth first from 8 to
# 10 (at 10 also with the location-based extrapolation alone, -n3, whose
# search keeps many zones per discrete state), the leads-to query on Fischer
# from 6 to 11 and on CSMA/CD from 7 to 11, and the sup query on Fischer
# from 8 to 11. Prints one line per run: the verdict, states
# explored and stored, wall and user time, peak resident memory and bytes per
# stored state of the peak above that of a run that only reads the model and
# its queries (the program and the model, checked once per row, are not the
# search's).
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$ROOT/build/scaling
if [ "${1:-}" = "-b" ]; then
    BUILD=$2
    shift 2
fi
MODELS=${*:-fischer_6 fischer_7 fischer_8 fischer_9 fischer_10 fischer_11 \
csmacd_6 csmacd_7 csmacd_8 csmacd_9 csmacd_10 csmacd_11 csmacd_12 \
fddi_6 fddi_8 fddi_10 fddi_12 fddi_14 \
train_gate_3 train_gate_4 train_gate_5 train_gate_6 \
critical_region_3 critical_region_4 critical_region_5 \
fischer_5/deadlock fischer_6/deadlock fischer_7/deadlock fischer_8/deadlock \
fischer_10/deadlock fischer_11/deadlock \
csmacd_8/deadlock:-o1 csmacd_9/deadlock:-o1 csmacd_10/deadlock:-o1 csmacd_10/deadlock:-o1,-n3 \
fischer_6/leadsto fischer_7/leadsto fischer_8/leadsto fischer_9/leadsto fischer_10/leadsto fischer_11/leadsto \
csmacd_7/leadsto csmacd_8/leadsto csmacd_9/leadsto csmacd_10/leadsto csmacd_11/leadsto \
fischer_8/sup fischer_9/sup fischer_10/sup fischer_11/sup}

# The release programs as scripts/zorvel.sh builds them, with profile feedback.
JOBS=${JOBS:-3} "$ROOT/scripts/release_build.sh" "$BUILD" -DZORVEL_ASSERTIONS=OFF -DZORVEL_TESTS=OFF \
    -DZORVEL_BENCH=ON -- verifier zorvel_measure >/dev/null

# The query of each family that needs the whole space (0-based).
query_index() {
    case "$1" in
        fischer_*) echo 0 ;;  # A[] not (P1.cs && P2.cs)
        csmacd_*) echo 1 ;;   # A[] not (Station1.Start && Station2.Start && Bus.Active)
        fddi_*) echo 0 ;;     # A[] not (P1 holds the token && P2 holds the token)
        train_gate_*) echo 0 ;;       # E<> Train(1).Cross && Train(2).Cross
        critical_region_*) echo 0 ;;  # E<> counter.I && prodcell(1).critical
        *) echo 0 ;;
    esac
}

printf '%-28s %-14s %10s %10s %9s %9s %10s %8s\n' model verdict explored stored wall_s user_s peak_MiB B/state
for run in $MODELS; do
    spec=${run%%:*}
    options=""
    [ "$spec" = "$run" ] || options=$(printf '%s' "${run#*:}" | tr ',' ' ')
    name=${spec%%/*}
    model=$ROOT/bench/models/$name.xml
    [ -f "$model" ] || model=$ROOT/bench/models/$name.xta
    if [ "$spec" = "$name/deadlock" ]; then
        queries=$ROOT/bench/models/deadlock.q
        index=0
    elif [ "$spec" != "$name" ]; then
        queries=$ROOT/bench/models/${name%_*}_${spec#*/}.q
        index=0
    else
        queries=$ROOT/bench/models/$name.q
        index=$(query_index "$name")
    fi
    # shellcheck disable=SC2086
    out=$("$BUILD/bench/zorvel_measure" "$BUILD/verifier" -q -s -u $options --query-index "$index" \
        "$model" "$queries" 2>&1) || true
    verdict=$(printf '%s\n' "$out" | sed -n 's/.* -- Formula \(.*\)\./\1/p' | head -1)
    explored=$(printf '%s\n' "$out" | sed -n 's/.* -- States explored : \([0-9]*\).*/\1/p' | head -1)
    stored=$(printf '%s\n' "$out" | sed -n 's/.* -- Size : \([0-9]*\).*/\1/p' | head -1)
    measure=$(printf '%s\n' "$out" | grep '^measure:' | tail -1)
    wall=$(printf '%s\n' "$measure" | sed -n 's/.*wall_s=\([0-9.]*\).*/\1/p')
    user=$(printf '%s\n' "$measure" | sed -n 's/.*user_s=\([0-9.]*\).*/\1/p')
    rss=$(printf '%s\n' "$measure" | sed -n 's/.*maxrss_kib=\([0-9]*\).*/\1/p')
    status=$(printf '%s\n' "$measure" | sed -n 's/.*status=\([0-9]*\).*/\1/p')
    [ -n "$verdict" ] || verdict="status ${status:-?}"
    # shellcheck disable=SC2086
    base=$("$BUILD/bench/zorvel_measure" "$BUILD/verifier" -q -s -u $options --query-index 999999 \
        "$model" "$queries" 2>&1 | sed -n 's/^measure:.*maxrss_kib=\([0-9]*\).*/\1/p' | tail -1) || true
    mib=$(awk -v k="${rss:-0}" 'BEGIN { printf "%.1f", k / 1024 }')
    per=$(awk -v k="${rss:-0}" -v b="${base:-0}" -v s="${stored:-0}" \
        'BEGIN { if (s > 0) printf "%.0f", (k - b) * 1024 / s; else print "-" }')
    printf '%-28s %-14s %10s %10s %9s %9s %10s %8s\n' "$run" "$verdict" "${explored:--}" "${stored:--}" \
        "${wall:--}" "${user:--}" "$mib" "$per"
done
