#!/usr/bin/env bash
# Measures every figure of the program at every size, from 1,000 to 10,000,000 transfers, and
# prints one table: figure, size, measured value, the reference measured in the same run, the
# ratio, the target and whether it holds. Builds an optimised binary set in build/bench first.
#
# The data (transfer tables, logs of the three programs, about 4 GB at the largest size) is
# generated in a temporary directory on the disk that holds build/ (TALLIMAR_BENCH_DIR names
# another directory to make it in) and removed at the end, also when the run is interrupted.
#
#   scripts/bench.sh                         every size; 3 to 10 minutes
#   TALLIMAR_BENCH_QUICK=1 scripts/bench.sh  stops at 100,000; about two minutes
#
# Exits non-zero when the run fails; a missed target is shown in the table, not in the exit
# status.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="${TALLIMAR_JOBS:-8}"
build="$root/build/bench"

bash "$root/scripts/setup.sh"

echo "== optimised build (build/bench)" >&2
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTALLIMAR_BENCH=ON \
  -DTALLIMAR_TESTS=OFF >&2
cmake --build "$build" -j "$jobs" --target scale_bench tallimar >&2

base="${TALLIMAR_BENCH_DIR:-$root/build}"
mkdir -p "$base"
data="$(mktemp -d "$base/tallimar-bench.XXXXXX")"
cleanup() { rm -rf "$data"; }
trap cleanup EXIT
trap 'exit 130' INT TERM

max=10000000
if [[ "${TALLIMAR_BENCH_QUICK:-}" == 1 ]]; then max=100000; fi

echo "== machine" >&2
machine="$(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //')"
disk="$(df -h --output=source,fstype,size "$data" | tail -1 | awk '{print $1 " (" $2 ", " $3 ")"}')"

"$build/scale_bench" --data "$data" --supplied "$root/data" --max "$max" \
  --program "$build/tallimar"
echo
echo "Machine: $machine; data on $disk."
