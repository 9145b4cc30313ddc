#!/usr/bin/env bash
# A first run in a real terminal: the three questions on the light-shade background, the control
# keys reaching the program as keys, the main menu, a terminal too small for a moment, and Esc
# leaving with the shell's screen back.
# Arguments: the tallimar binary, the source directory.
set -euo pipefail

binary="$1"
source_dir="$2"
source "$source_dir/tests/e2e/lib.sh"

dir="$(e2e_data_dir)"
e2e_start "$dir"
e2e_run "'$binary'; echo \"ended with \$?\""

shade_row="$(printf '\xe2\x96\x91%.0s' {1..80})"
e2e_wait_for "Are you using a color monitor?" 10
[[ "$(e2e_capture | head -n 1)" == "$shade_row" ]] || e2e_fail "row 0 is not the light shade"
# The first-run screens are white on black.
first_row="$(e2e_capture_sgr | head -n 1)"
[[ "$first_row" == $'\e[37m\e[40m'* ]] ||
  e2e_fail "the first-run shade is not white on black: $(printf %q "${first_row:0:24}")"

# Ctrl-Z and Ctrl-Q are keys without a meaning here; Ctrl-S moves to NO and Ctrl-C chooses it,
# so neither a suspend, flow control nor an interrupt took them.
e2e_keys C-z C-q
sleep 0.3
e2e_capture | grep -qF "Are you using a color monitor?" || e2e_fail "Ctrl-Z or Ctrl-Q ended the question"
e2e_keys C-s C-c
e2e_wait_for "Select the Communications Program you Use" 10

# Esc on the program question chooses Qmodem; Esc on the directory leaves it blank.
e2e_keys Escape
e2e_wait_for "Enter Drive and Subdirectory for QMODEM.LOG file:" 10
e2e_keys Escape
e2e_wait_for "Update Download/Upload Database  From QMODEM.LOG File" 10
e2e_capture | grep -qF "Tallimar" || e2e_fail "no title box on the main menu"

# A terminal too small for the screen shows a notice; the menu returns when it grows.
e2e_resize 60 20
e2e_wait_for "Tallimar needs a terminal of at least 80 x 25 characters." 10
e2e_resize 80 25
e2e_wait_for "Update Download/Upload Database  From QMODEM.LOG File" 10

e2e_keys Escape
e2e_wait_for "ended with 0" 10
if e2e_capture | grep -qF -- $'\xe2\x96\x91'; then
  e2e_fail "the shade is still on the screen after the program ended"
fi
grep -qF 'ZQ L .T.' "$dir/SETUP.SIM" || e2e_fail "SETUP.SIM does not choose Qmodem"
grep -qF 'ZCLR C "N"' "$dir/SETUP.SIM" || e2e_fail "SETUP.SIM does not choose monochrome"
grep -qF "XZDRV C \"$(printf '%40s')\"" "$dir/MDRV.SIM" || e2e_fail "MDRV.SIM does not hold 40 blanks"
[[ -f "$dir/FLDWN.SID" && -f "$dir/FLDWN.SIX" ]] || e2e_fail "the transfer table or its index is missing"
echo "first run e2e: passed"
