#!/bin/sh
# Scaling models: the release verifier on Fischer's protocol (K = 10), on
# the CSMA/CD bus protocol and on the FDDI token ring for growing numbers of
# processes, each with a safety query that holds, so the whole state space is
# searched.
#   bench/scaling.sh [-b BUILD_DIR] [MODEL...]
# MODEL names a file of bench/models without its extension (fischer_10,
# csmacd_12, fddi_12); the default is every Fischer model from 6 to 11, every
# CSMA/CD model from 6 to 12 and every FDDI model from 6 to 14. Prints one line per model: the verdict, states
# explored and stored, wall and user time, peak resident memory and bytes of
# peak memory per stored state.
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$ROOT/build/scaling
if [ "${1:-}" = "-b" ]; then
    BUILD=$2
    shift 2
fi
MODELS=${*:-fischer_6 fischer_7 fischer_8 fischer_9 fischer_10 fischer_11 \
csmacd_6 csmacd_7 csmacd_8 csmacd_9 csmacd_10 csmacd_11 csmacd_12 \
fddi_6 fddi_8 fddi_10 fddi_12 fddi_14}

cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZORVEL_ASSERTIONS=OFF -DZORVEL_TESTS=OFF \
    -DZORVEL_BENCH=ON >/dev/null
cmake --build "$BUILD" -j "${JOBS:-3}" --target verifier zorvel_measure >/dev/null

# The query of each family that holds and needs the whole space (0-based).
query_index() {
    case "$1" in
        fischer_*) echo 0 ;;  # A[] not (P1.cs && P2.cs)
        csmacd_*) echo 1 ;;   # A[] not (Station1.Start && Station2.Start && Bus.Active)
        fddi_*) echo 0 ;;     # A[] not (P1 holds the token && P2 holds the token)
        *) echo 0 ;;
    esac
}

printf '%-12s %-14s %10s %10s %9s %9s %10s %8s\n' model verdict explored stored wall_s user_s peak_MiB B/state
for name in $MODELS; do
    model=$ROOT/bench/models/$name.xml
    [ -f "$model" ] || model=$ROOT/bench/models/$name.xta
    queries=$ROOT/bench/models/$name.q
    out=$("$BUILD/bench/zorvel_measure" "$BUILD/verifier" -q -s -u --query-index "$(query_index "$name")" \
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
    mib=$(awk -v k="${rss:-0}" 'BEGIN { printf "%.1f", k / 1024 }')
    per=$(awk -v k="${rss:-0}" -v s="${stored:-0}" 'BEGIN { if (s > 0) printf "%.0f", k * 1024 / s; else print "-" }')
    printf '%-12s %-14s %10s %10s %9s %9s %10s %8s\n' "$name" "$verdict" "${explored:--}" "${stored:--}" \
        "${wall:--}" "${user:--}" "$mib" "$per"
done
