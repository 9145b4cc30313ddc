#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz/*_fuzz.cc) with clang in build/fuzz and runs each one for
# FUZZ_SECONDS seconds (default 15), all at once, over its corpus fuzz/corpus/<target>/ and in a
# data directory of its own. Fails when a target crashes, hangs (an input running over 10 s),
# runs out of memory, reports a sanitizer error or a leak, or writes a file outside its data
# directory. New inputs go to a scratch corpus, never into the tree; an input that found a fault
# is left in build/fuzz/runs/<target>/artifacts/, to be kept in fuzz/corpus/<target>/ once fixed.
# Without clang the fuzz targets are skipped with a notice.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="${TALLIMAR_JOBS:-8}"
seconds="${FUZZ_SECONDS:-15}"
build="$root/build/fuzz"

if ! command -v clang++ >/dev/null 2>&1 || ! command -v clang >/dev/null 2>&1; then
  echo "fuzz: clang is not installed; the fuzz targets are skipped (scripts/setup.sh installs it)"
  exit 0
fi

mapfile -t targets < <(cd "$root/fuzz" && ls -1 *_fuzz.cc | sed 's/\.cc$//')
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTALLIMAR_FUZZ=ON -DTALLIMAR_TESTS=OFF >/dev/null
cmake --build "$build" -j "$jobs" --target "${targets[@]}"

# Files the runs must not touch: the tree (build output aside).
before="$(git -C "$root" status --porcelain --untracked-files=all 2>/dev/null || true)"
scratch_root="$(mktemp -d "${TMPDIR:-/tmp}/tallimar-fuzz-XXXXXX")"
trap 'rm -rf "$scratch_root"' EXIT
# Data directories on tmpfs where there is one: the entries sync the tables they write.
data_root="$scratch_root"
if [[ -d /dev/shm && -w /dev/shm ]]; then
  data_root="$(mktemp -d /dev/shm/tallimar-fuzz-XXXXXX)"
  trap 'rm -rf "$scratch_root" "$data_root"' EXIT
fi

# Input sizes beyond libFuzzer's default (the largest input of the corpus): an index file needs
# room for a facts row whose key expression runs to many pages, nested deep.
declare -A max_len=([key_index_fuzz]=1048576)

declare -A pids
for target in "${targets[@]}"; do
  name="${target%_fuzz}"
  run="$build/runs/$name"
  rm -rf "$run"
  mkdir -p "$run/corpus" "$run/artifacts" "$scratch_root/$name/tmp" "$data_root/$name"
  corpus=("$run/corpus")
  [[ -d "$root/fuzz/corpus/$name" ]] && corpus+=("$root/fuzz/corpus/$name")
  (
    cd "$data_root/$name"
    TMPDIR="$scratch_root/$name/tmp" \
    ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1" \
    UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
      "$build/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        ${max_len[$target]:+-max_len="${max_len[$target]}"} \
        -artifact_prefix="$run/artifacts/" -print_final_stats=1 "${corpus[@]}" \
        >"$run/log" 2>&1
  ) &
  pids[$name]=$!
done

failed=0
for name in "${!pids[@]}"; do
  run="$build/runs/$name"
  if ! wait "${pids[$name]}"; then
    echo "fuzz: $name FAILED; the end of $run/log:"
    tail -n 40 "$run/log"
    failed=1
  fi
  if [[ -n "$(ls -A "$run/artifacts")" ]]; then
    echo "fuzz: $name left inputs that found faults in $run/artifacts"
    failed=1
  fi
  # Everything the target wrote is in its data directory or its scratch temporary directory.
  if [[ -n "$(ls -A "$scratch_root/$name/tmp")" ]]; then
    echo "fuzz: $name wrote into its temporary directory:"
    ls -la "$scratch_root/$name/tmp"
    failed=1
  fi
  runs="$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$run/log" | grep -o '[0-9]*$' || echo '?')"
  echo "fuzz: $name: $runs inputs in ${seconds} s"
done
after="$(git -C "$root" status --porcelain --untracked-files=all 2>/dev/null || true)"
if [[ "$before" != "$after" ]]; then
  echo "fuzz: the runs changed files in the tree:"
  diff <(echo "$before") <(echo "$after") || true
  failed=1
fi
# Nothing beside the data directories either.
extra="$(cd "$data_root" && ls -A | grep -vxF -f <(printf '%s\n' "${!pids[@]}" tmp) || true)"
if [[ -n "$extra" ]]; then
  echo "fuzz: files written beside the data directories: $extra"
  failed=1
fi
exit "$failed"
