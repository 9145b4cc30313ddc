#!/usr/bin/env bash
# Own files that are no files, in a real terminal: a FIFO under SETUP.SIM or MDRV.SIM at the
# start (under two terminal types) shows the settings file's open error on row 0 at once, before
# anything else is drawn, instead of hanging in the open; N ends the program and the FIFO is left
# as it was. A FIFO under FLDWN.SIX at ReIndex is the index's open error; once it is gone, Y
# builds the index and the main menu comes back.
# Arguments: the tallimar binary, the source directory.
set -euo pipefail

binary="$1"
source_dir="$2"
source "$source_dir/tests/e2e/lib.sh"

dir="$(e2e_data_dir)"
mkdir "$dir/logs"
e2e_start "$dir"
row_zero() { e2e_capture | head -n 1; }

for case in "SETUP.SIM xterm-256color" "SETUP.SIM screen" "MDRV.SIM xterm-256color"; do
  read -r file term <<<"$case"
  rm -f "$dir/SETUP.SIM" "$dir/MDRV.SIM"
  e2e_settings "$dir" N TM "$dir/logs"
  rm "$dir/$file"
  mkfifo "$dir/$file"
  e2e_run "clear; TERM=$term '$binary'; echo \"ended with \$?\""
  e2e_wait_for "open error $file (12)" 10
  shown="$(row_zero)"
  [[ "$shown" =~ ^Proc\ TALLIMAR\ line\ [0-9]+,\ open\ error\ ${file/./\\.}\ \(12\)\ +Retry\?\ \(Y/N\)$ ]] ||
    e2e_fail "$file as a FIFO under $term: row 0 is not its open error: $shown"
  e2e_keys n
  e2e_wait_for "ended with 1" 10
  [[ -p "$dir/$file" ]] || e2e_fail "$file as a FIFO under $term: it was replaced"
done

# The index as a FIFO: ReIndex says so, and builds it once the FIFO is gone.
rm -f "$dir/SETUP.SIM" "$dir/MDRV.SIM"
e2e_settings "$dir" N TM "$dir/logs"
e2e_transfer_table "$dir/FLDWN.DBF" "$dir/FLDWN.SID" 20
rm -f "$dir/FLDWN.SIX"
mkfifo "$dir/FLDWN.SIX"
e2e_run "clear; '$binary'; echo \"ended with \$?\""
e2e_wait_for "ReIndex" 10
e2e_keys R
e2e_wait_for "open error FLDWN.SIX (12)" 10
[[ "$(row_zero)" =~ ^Proc\ REINDEX\ line\ [0-9]+,\ open\ error\ FLDWN\.SIX\ \(12\)\ +Retry\?\ \(Y/N\)$ ]] ||
  e2e_fail "row 0 is not the index's open error: $(row_zero)"
[[ -p "$dir/FLDWN.SIX" ]] || e2e_fail "the FIFO under FLDWN.SIX was replaced before Y"
rm "$dir/FLDWN.SIX"
e2e_keys y
e2e_wait_gone "Retry? (Y/N)" 10
e2e_wait_for "ReIndex Download/Upload Database" 10
[[ -f "$dir/FLDWN.SIX" ]] || e2e_fail "ReIndex did not build the index after Y"
e2e_keys Escape
e2e_wait_for "ended with 0" 10
echo "own files e2e: passed"
