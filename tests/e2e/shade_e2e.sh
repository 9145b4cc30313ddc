#!/usr/bin/env bash
# The first program in a real terminal: it fills the 80 x 25 pane with the light shade in bright
# white on black, gives way to a notice while the terminal is too small, keeps running through
# the control keys a terminal would otherwise turn into signals, and ends on Esc with the shell's
# screen back.
# Arguments: the tallimar binary, the source directory.
set -euo pipefail

binary="$1"
source_dir="$2"
source "$source_dir/tests/e2e/lib.sh"

dir="$(e2e_tmpdir)"
e2e_start "$dir"
e2e_run "'$binary'; echo \"ended with \$?\""

shade_row="$(printf '\xe2\x96\x91%.0s' {1..80})"
e2e_wait_for "$shade_row" 10
pane="$(e2e_capture)"
rows="$(grep -cxF -- "$shade_row" <<<"$pane" || true)"
[[ "$rows" == 25 ]] || e2e_fail "expected 25 rows of light shade, found $rows"

# "W+/N": bright white (colour 15) on black.
first_row="$(e2e_capture_sgr | head -n 1)"
[[ "$first_row" == $'\e[97m\e[40m'* ]] || e2e_fail "the shade is not bright white on black: $(printf %q "${first_row:0:24}")"

# A terminal too small for the screen shows a notice; the screen returns when it grows.
e2e_resize 60 20
e2e_wait_for "Tallimar needs a terminal of at least 80 x 25 characters." 10
e2e_resize 80 25
e2e_wait_for "$shade_row" 10
rows="$(e2e_capture | grep -cxF -- "$shade_row" || true)"
[[ "$rows" == 25 ]] || e2e_fail "after growing again, expected 25 rows of light shade, found $rows"

# Ctrl-C, Ctrl-Z, Ctrl-S and Ctrl-Q are keys to the program, not signals or flow control.
e2e_keys C-c C-z C-s C-q
sleep 0.3
rows="$(e2e_capture | grep -cxF -- "$shade_row" || true)"
[[ "$rows" == 25 ]] || e2e_fail "the program did not survive Ctrl-C, Ctrl-Z, Ctrl-S, Ctrl-Q"

e2e_keys Escape
e2e_wait_for "ended with 0" 10
if e2e_capture | grep -qF -- $'\xe2\x96\x91'; then
  e2e_fail "the shade is still on the screen after the program ended"
fi
e2e_capture | grep -qF -- "\$ '$binary'" || e2e_fail "the shell's screen did not come back"
echo "shade e2e: passed"
