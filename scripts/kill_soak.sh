#!/usr/bin/env bash
# The long run of the Update kill-and-rerun test: KILL_POINTS kills (default 2000) with a random
# seed (KILL_SEED repeats a run), in an optimised build of its own (build/soak). The seed is
# printed, so a failure can be run again. The test command runs the same test with 48 kills.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="${TALLIMAR_JOBS:-8}"
build="$root/build/soak"
kills="${KILL_POINTS:-2000}"
seed="${KILL_SEED:-$(od -An -N4 -tu4 /dev/urandom | tr -d ' ')}"

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$jobs" --target store_tests
echo "kill soak: $kills kills, seed $seed"
TALLIMAR_SOURCE_DIR="$root" TALLIMAR_KILL_POINTS="$kills" TALLIMAR_KILL_SEED="$seed" \
  "$build/store_tests" --gtest_filter='UpdateCutShort.*'
