#!/usr/bin/env bash
# The long runs of the Update's cut-short tests, in an optimised build of their own
# (build/soak): the kill-and-rerun test with KILL_POINTS kills (default 2000), and the model test
# with MODEL_STEPS steps in each of its three sequences (default 3000). KILL_SEED and MODEL_SEED
# repeat a run; both seeds are printed, so a failure can be run again. The test command runs the
# same tests with 48 kills and 200 steps.
set -euo pipefail

# shellcheck source=lib/soak.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib/soak.sh"
kills="${KILL_POINTS:-2000}"
steps="${MODEL_STEPS:-3000}"
kill_seed="${KILL_SEED:-$(soak_seed)}"
model_seed="${MODEL_SEED:-$(soak_seed)}"

soak_build store_tests
echo "kill soak: $kills kills, seed $kill_seed"
TALLIMAR_SOURCE_DIR="$soak_root" TALLIMAR_KILL_POINTS="$kills" TALLIMAR_KILL_SEED="$kill_seed" \
  "$soak_dir/store_tests" --gtest_filter='UpdateCutShort.*'
echo "model soak: $steps steps a sequence, seed $model_seed"
TALLIMAR_SOURCE_DIR="$soak_root" TALLIMAR_MODEL_STEPS="$steps" TALLIMAR_MODEL_SEED="$model_seed" \
  "$soak_dir/store_tests" --gtest_filter='UpdateModel.*'
