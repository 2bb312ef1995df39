#!/bin/sh
# Scaling models: Fischer's protocol for growing N.
#   bench/scaling.sh [BUILD_DIR] [N...]
# Builds the models into BUILD_DIR/bench-models and reports, per model, the
# time and peak memory of loading and type-checking it. Exploring the state
# space (states explored, time, memory) comes with the symbolic engine.
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-$ROOT/build/release}
[ $# -gt 0 ] && shift
SIZES=${*:-2 4 8 16 32 64 128}
cmake --build "$BUILD" --target zorvel_load_model >/dev/null
mkdir -p "$BUILD/bench-models"
for n in $SIZES; do
    model="$BUILD/bench-models/fischer-$n.xta"
    sh "$ROOT/bench/models/fischer.sh" "$n" > "$model"
    "$BUILD/bench/zorvel_load_model" "$model"
done
