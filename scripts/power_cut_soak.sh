#!/usr/bin/env bash
# The long run of the power-cut test: POWER_CUTS cuts (default 4000) with a random seed
# (POWER_SEED repeats a run), in an optimised build of its own (build/soak). The seed is printed,
# so a failure can be run again. The test command runs the same test with 400 cuts.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="${TALLIMAR_JOBS:-8}"
build="$root/build/soak"
cuts="${POWER_CUTS:-4000}"
seed="${POWER_SEED:-$(od -An -N4 -tu4 /dev/urandom | tr -d ' ')}"

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$jobs" --target app_tests
echo "power-cut soak: $cuts cuts, seed $seed"
TALLIMAR_SOURCE_DIR="$root" TALLIMAR_POWER_CUTS="$cuts" TALLIMAR_POWER_SEED="$seed" \
  "$build/app_tests" --gtest_filter='PowerCut.*'
