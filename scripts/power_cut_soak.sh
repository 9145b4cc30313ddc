#!/usr/bin/env bash
# The long run of the power-cut test: POWER_CUTS cuts (default 4000) with a random seed
# (POWER_SEED repeats a run), in an optimised build of its own (build/soak). The seed is printed,
# so a failure can be run again. The test command runs the same test with 400 cuts.
set -euo pipefail

# shellcheck source=lib/soak.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib/soak.sh"
cuts="${POWER_CUTS:-4000}"
seed="${POWER_SEED:-$(soak_seed)}"

soak_build app_tests
echo "power-cut soak: $cuts cuts, seed $seed"
TALLIMAR_SOURCE_DIR="$soak_root" TALLIMAR_POWER_CUTS="$cuts" TALLIMAR_POWER_SEED="$seed" \
  "$soak_dir/app_tests" --gtest_filter='PowerCut.*'
