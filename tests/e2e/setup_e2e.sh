#!/usr/bin/env bash
# Setup in a real terminal: from Telemate on a monochrome monitor to Qmodem in colour. The
# questions keep the old colours; the menu comes back repainted in the new ones, its Update
# entry telling of QMODEM.LOG.
# Arguments: the tallimar binary, the source directory.
set -euo pipefail

binary="$1"
source_dir="$2"
source "$source_dir/tests/e2e/lib.sh"

dir="$(e2e_data_dir)"
e2e_settings "$dir" N TM 'C:\TM'
e2e_start "$dir"
e2e_run "'$binary'; echo \"ended with \$?\""

e2e_wait_for "Update Download/Upload Database  From TM.USE File" 10
mono_row="$(e2e_capture_sgr | head -n 1)"

e2e_keys S
e2e_wait_for "Are you using a color monitor?" 10
e2e_keys Y
e2e_wait_for "Select the Communications Program you Use" 10
e2e_keys 3
e2e_wait_for "Enter Drive and Subdirectory for QMODEM.LOG file:" 10
[[ "$(e2e_capture_sgr | head -n 1)" == "$mono_row" ]] ||
  e2e_fail "the colours changed before the directory question was answered"
e2e_keys Enter
e2e_wait_for "Reset Monitor type, Comm. Program used, and Directory of Log file" 10
colour_row="$(e2e_capture_sgr | head -n 1)"
[[ "$colour_row" != "$mono_row" ]] || e2e_fail "the menu came back in the old colours"
# The shade of the colour scheme: bright cyan on blue.
[[ "$colour_row" == *$'\e[44m'* ]] ||
  e2e_fail "the background is not on blue: $(printf %q "${colour_row:0:40}")"

e2e_keys Up Up Up
e2e_wait_for "Update Download/Upload Database  From QMODEM.LOG File" 10
[[ "$(e2e_capture | sed -n 25p)" == "$(printf '%12s%s' '' ' Update Download/Upload Database  From QMODEM.LOG File')"* ]] ||
  e2e_fail "the Update message is not at column 12"

e2e_keys Escape
e2e_wait_for "ended with 0" 10
grep -qF "XZDRV C \"C:\\\\TM$(printf '%35s')\"" "$dir/MDRV.SIM" || e2e_fail "MDRV.SIM lost the directory"
grep -qF 'ZQ L .T.' "$dir/SETUP.SIM" || e2e_fail "SETUP.SIM does not choose Qmodem"
grep -qF 'ZCLR C "Y"' "$dir/SETUP.SIM" || e2e_fail "SETUP.SIM does not choose colour"
echo "setup e2e: passed"
