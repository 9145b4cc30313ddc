#!/usr/bin/env bash
# A fatal signal restores the terminal: the program leaves its screen (the shell's screen comes
# back) and then dies of the signal.
# Arguments: the tallimar binary, the source directory.
set -euo pipefail

binary="$1"
source_dir="$2"
source "$source_dir/tests/e2e/lib.sh"

dir="$(e2e_tmpdir)"
e2e_start "$dir"
e2e_run "ulimit -c 0"

shade=$'\xe2\x96\x91'
for signal in TERM HUP SEGV; do
  e2e_launch "$dir/pid" "\"$binary\""
  e2e_wait_for "$shade$shade$shade$shade" 10
  kill "-$signal" "$(cat "$dir/pid")"
  status=$((128 + $(kill -l "$signal")))
  e2e_wait_for "exit status $status" 10
  if e2e_capture | grep -qF -- "$shade"; then
    e2e_fail "the program's screen is still there after SIG$signal"
  fi
done
echo "signal e2e: passed"
