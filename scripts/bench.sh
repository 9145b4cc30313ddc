#!/usr/bin/env bash
# Measures the program's commands against references that do the same work from the same files
# (bench/references.h: plain POSIX calls and the SQLite C API, each checked to give the same
# bytes), and its own figures at 10,000,000 records against 1,000,000, and prints one table:
# case, program, reference, ratio, target, met. Builds an optimised binary set in build/bench
# first.
#
# The data (transfer tables of 1,000, 1,000,000 and 10,000,000 records, a Telemate log of
# 1,000,000 lines; about 2 GB at the largest) is made in a temporary directory on the disk that
# holds build/ (TALLIMAR_BENCH_DIR names another directory to make it in) and removed at the end,
# also when the run is interrupted.
#
#   scripts/bench.sh          every case; under 10 minutes
#   scripts/bench.sh --quick  the 1,000,000 cases only; about 2 minutes
#
# Exits non-zero when the run fails; a missed target is shown in the table, not in the exit
# status.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="${TALLIMAR_JOBS:-6}"
build="$root/build/bench"

quick=()
case "${1:-}" in
  --quick) quick=(--quick) ;;
  "") ;;
  *) echo "usage: scripts/bench.sh [--quick]" >&2; exit 2 ;;
esac
if [[ "${TALLIMAR_BENCH_QUICK:-}" == 1 ]]; then quick=(--quick); fi

bash "$root/scripts/setup.sh"

echo "== optimised build (build/bench)" >&2
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTALLIMAR_BENCH=ON \
  -DTALLIMAR_TESTS=OFF >&2
cmake --build "$build" -j "$jobs" --target scale_bench batch_bench tallimar >&2

base="${TALLIMAR_BENCH_DIR:-$root/build}"
mkdir -p "$base"
data="$(mktemp -d "$base/tallimar-bench.XXXXXX")"
cleanup() { rm -rf "$data"; }
trap cleanup EXIT
trap 'exit 130' INT TERM

machine="$(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //')"
disk="$(df -h --output=source,fstype,size "$data" | tail -1 | awk '{print $1 " (" $2 ", " $3 ")"}')"

"$build/scale_bench" --data "$data" --supplied "$root/data" --program "$build/tallimar" \
  "${quick[@]}"
echo
echo "== the command line's batch commands" >&2
batch_max=10000000
if ((${#quick[@]} > 0)); then batch_max=100000; fi
"$build/batch_bench" --data "$data" --supplied "$root/data" --max "$batch_max" \
  --program "$build/tallimar"
echo
echo "Machine: $machine; data on $disk."
