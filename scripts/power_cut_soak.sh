#!/usr/bin/env bash
# The long run of the power-cut tests, in an optimised build of its own (build/soak), with a
# random seed (POWER_SEED repeats a run; the seed is printed, so a failure can be run again):
# - POWER_CUTS cuts (default 4000; the test command makes 400) under Update, Purge, ReIndex and
#   Setup, each losing every unsynced write, none, a random part in 512-byte or 4096-byte
#   blocks, or a random subset of the 512-byte pieces of every unsynced write (torn writes);
# - a small Update cut at every one of its steps with POWER_TORN random subsets of its torn
#   writes each (default 16; the test command takes 2), the rerun cut again after every one;
#   and so a Purge, a ReIndex and a Setup, each followed by the Update that must store the rest
#   of the log once;
# - a table's commit torn with every subset of its pieces, and the commit after it too;
# - every I/O of each command failing in turn with each of EIO, ENOSPC and EACCES (the test
#   command takes one of them at each I/O).
set -euo pipefail

# shellcheck source=lib/soak.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib/soak.sh"
cuts="${POWER_CUTS:-4000}"
torn="${POWER_TORN:-16}"
seed="${POWER_SEED:-$(soak_seed)}"

soak_build app_tests
soak_build records_tests
echo "power-cut soak: $cuts cuts, $torn torn subsets a step, seed $seed"
TALLIMAR_SOURCE_DIR="$soak_root" TALLIMAR_POWER_CUTS="$cuts" TALLIMAR_POWER_SEED="$seed" \
  TALLIMAR_POWER_TORN="$torn" TALLIMAR_POWER_TORN_SECOND=1 \
  "$soak_dir/app_tests" --gtest_filter='PowerCut.*'
TALLIMAR_TORN_ALL=1 "$soak_dir/records_tests" --gtest_filter='TornCommit.*'
TALLIMAR_SOURCE_DIR="$soak_root" TALLIMAR_IO_FAULTS_ALL=1 \
  "$soak_dir/app_tests" --gtest_filter='Commands/IoFault.*'
