#!/usr/bin/env bash
# Builds and runs every test, twice: a debug build with warnings as errors (build/test), then the
# same under AddressSanitizer and UndefinedBehaviorSanitizer (build/asan; the tmux tests of the
# real binary run in the first build only). Then builds the fuzz targets with clang (build/fuzz)
# and runs each for FUZZ_SECONDS seconds (default 15) over its corpus. Exits non-zero when
# anything fails. A test that was skipped is named at the end with the reason it gave.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="${TALLIMAR_JOBS:-8}"

bash "$root/scripts/setup.sh"

echo "== debug build and tests (build/test)"
cmake -S "$root" -B "$root/build/test" -DCMAKE_BUILD_TYPE=Debug -DTALLIMAR_WERROR=ON \
  -DTALLIMAR_BENCH=ON
cmake --build "$root/build/test" -j "$jobs"
ctest --test-dir "$root/build/test" --output-on-failure --no-tests=error -j "$jobs" \
  --output-junit "$root/build/test/ctest-report.xml"

echo "== sanitizer build and tests (build/asan)"
sanitize="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
cmake -S "$root" -B "$root/build/asan" -DCMAKE_BUILD_TYPE=Debug -DTALLIMAR_WERROR=ON \
  -DCMAKE_CXX_FLAGS="$sanitize" -DCMAKE_C_FLAGS="$sanitize" \
  -DCMAKE_EXE_LINKER_FLAGS="$sanitize"
cmake --build "$root/build/asan" -j "$jobs"
ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1" \
UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
  ctest --test-dir "$root/build/asan" --output-on-failure --no-tests=error -j "$jobs" -E '^e2e\.' \
  --output-junit "$root/build/asan/ctest-report.xml"

echo "== fuzz targets (build/fuzz)"
bash "$root/scripts/fuzz.sh"

mapfile -t skipped < <(
  for build in test asan; do
    python3 "$root/scripts/lib/skipped.py" "$root/build/$build/ctest-report.xml" | sed "s|^|build/$build: |"
  done)
if ((${#skipped[@]} == 0)); then
  echo "== all tests passed"
else
  echo "== all tests passed but ${#skipped[@]} skipped:"
  printf '   %s\n' "${skipped[@]}"
fi
