#!/usr/bin/env bash
# The long runs of the Update's cut-short tests, in an optimised build of their own
# (build/soak): the kill-and-rerun test with KILL_POINTS kills (default 2000), the model test
# with MODEL_STEPS steps in each of its three sequences (default 3000), and the power-cut tests
# that tear the unsynced writes of an Update, a Purge, a ReIndex and a Setup at every one of
# their steps, with POWER_TORN random subsets of the torn writes a step (default 8; POWER_TORN=0
# leaves them out). KILL_SEED, MODEL_SEED and POWER_SEED repeat a run; every seed is printed,
# so a failure can be run again. The test command runs the same tests with 48 kills, 200 steps
# and 2 subsets a step.
set -euo pipefail

# shellcheck source=lib/soak.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib/soak.sh"
kills="${KILL_POINTS:-2000}"
steps="${MODEL_STEPS:-3000}"
torn="${POWER_TORN:-8}"
kill_seed="${KILL_SEED:-$(soak_seed)}"
model_seed="${MODEL_SEED:-$(soak_seed)}"
power_seed="${POWER_SEED:-$(soak_seed)}"

soak_build store_tests
echo "kill soak: $kills kills, seed $kill_seed"
TALLIMAR_SOURCE_DIR="$soak_root" TALLIMAR_KILL_POINTS="$kills" TALLIMAR_KILL_SEED="$kill_seed" \
  "$soak_dir/store_tests" --gtest_filter='UpdateCutShort.*'
echo "model soak: $steps steps a sequence, seed $model_seed"
TALLIMAR_SOURCE_DIR="$soak_root" TALLIMAR_MODEL_STEPS="$steps" TALLIMAR_MODEL_SEED="$model_seed" \
  "$soak_dir/store_tests" --gtest_filter='UpdateModel.*'
if [ "$torn" -gt 0 ]; then
  soak_build app_tests
  echo "torn-write soak: $torn torn subsets a step, seed $power_seed"
  TALLIMAR_SOURCE_DIR="$soak_root" TALLIMAR_POWER_SEED="$power_seed" TALLIMAR_POWER_TORN="$torn" \
    TALLIMAR_POWER_TORN_SECOND=1 \
    "$soak_dir/app_tests" --gtest_filter='PowerCut.*TornAtEveryStep*'
fi
