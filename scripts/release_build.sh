#!/bin/sh
# Release programs optimised with profile feedback, in two passes over one
# build folder: a verifier that counts where it goes runs a training set of
# bundled models, then every target is compiled again with those counts.
#   scripts/release_build.sh BUILD_DIR [CMAKE_OPTION...] [-- TARGET...]
# CMAKE_OPTION goes to both configurations (the build type is Release); the
# TARGETs of the second pass default to all. JOBS sets the parallel jobs.
# A compiler other than gcc builds without the counts, in both passes.
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
[ $# -ge 1 ] || { echo "usage: $0 BUILD_DIR [CMAKE_OPTION...] [-- TARGET...]" >&2; exit 2; }
mkdir -p "$1"
dir=$(cd "$1" && pwd)
shift
# The options before "--" stay in "$@"; the targets after it go to $targets.
targets=""
n=$#
i=0
while [ "$i" -lt "$n" ]; do
    arg=$1
    shift
    i=$((i + 1))
    if [ "$arg" = "--" ]; then
        while [ "$i" -lt "$n" ]; do
            targets="$targets --target $1"
            shift
            i=$((i + 1))
        done
        break
    fi
    set -- "$@" "$arg"
done
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
profile=$dir/profile

# Nothing to do when the second pass was built with these options and
# targets and no file of the tree has changed since.
stamp=$profile/built
settings="$* |$targets"
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$settings" ] &&
    [ -z "$(find "$ROOT" -path "$ROOT/build" -prune -o -path "$ROOT/.git" -prune -o -path "$dir" -prune -o -newer "$stamp" -type f -print |
        head -1)" ]; then
    exit 0
fi

echo "Pass 1 of 2: a counting verifier, then its training runs ($dir)"
cmake -S "$ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release "$@" -DZORVEL_PROFILE=generate \
    -DZORVEL_PROFILE_DIR="$profile" >/dev/null
cmake --build "$dir" -j "$jobs" --target verifier
rm -rf "$profile"
mkdir -p "$profile"

# The training set: every bundled example and small members of the bench
# families (safety, reachability and deadlock queries, breadth and depth
# first, statistical runs of a stochastic Fischer), with a fixed seed so that
# the counts are the same on every run.
# Files the queries write stay in the profile folder.
mkdir -p "$profile/work"
train() {
    (cd "$profile/work" && "$dir/verifier" -q -s -r 1 "$@" >/dev/null 2>&1) || {
        echo "training run failed: verifier $*" >&2
        exit 1
    }
}
for queries in "$ROOT"/examples/*.q; do
    model=${queries%.q}
    model=${model%_liveness}
    if [ -f "$model.xta" ]; then model=$model.xta; else model=$model.xml; fi
    train "$model" "$queries"
done
models=$ROOT/bench/models
train "$models/fischer_8.xml" "$models/fischer_8.q"
train "$models/fischer_7.xml" "$models/deadlock.q"
train -o1 "$models/fischer_7.xml" "$models/fischer_7.q"
train "$models/csmacd_9.xml" "$models/csmacd_9.q"
train -o1 "$models/csmacd_8.xml" "$models/deadlock.q"
train "$models/fddi_10.xta" "$models/fddi_10.q"
train "$models/train_gate_5.xta" "$models/train_gate_5.q"
train "$models/critical_region_4.xta" "$models/critical_region_4.q"
train "$models/smc_fischer_5.xta" "$models/smc_fischer_5.q"

echo "Pass 2 of 2: every program compiled with the counts ($dir)"
# The objects change with the counts, which the compiler cache does not see.
CCACHE_DISABLE=1 cmake -S "$ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release "$@" -DZORVEL_PROFILE=use \
    -DZORVEL_PROFILE_DIR="$profile" >/dev/null
# shellcheck disable=SC2086
CCACHE_DISABLE=1 cmake --build "$dir" -j "$jobs" $targets
printf '%s\n' "$settings" > "$stamp"
