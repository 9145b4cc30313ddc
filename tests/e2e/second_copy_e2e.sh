#!/usr/bin/env bash
# Two copies of the program in one data directory, in two windows of a real terminal. While the
# first browses the list, the second one's LIST says that the transfer table is in use, lists
# nothing and comes back to the main menu; the first goes on browsing.
# Arguments: the tallimar binary, the source directory.
set -euo pipefail

binary="$1"
source_dir="$2"
source "$source_dir/tests/e2e/lib.sh"

dir="$(e2e_data_dir TM.USE)"
e2e_settings "$dir" N TM .
e2e_start "$dir"

# The first copy imports the demo log and browses it.
e2e_run "'$binary'; echo \"first ended with \$?\""
e2e_update_from_menu
e2e_keys l
e2e_wait_for "Send to:" 10
e2e_keys s
e2e_wait_for "BBS Name                        Date     Time     Uploads      Downloads" 10
cp "$dir/FLDWN.SID" "$dir/table.before"

# The second copy, in a window of its own.
first="$E2E_TARGET"
e2e_tmux new-window -t "$E2E_TARGET" -c "$dir" \
  env -i PATH="$PATH" HOME="$dir" LC_ALL=C.UTF-8 TERM=xterm-256color PS1='$ ' \
  bash --norc --noprofile
E2E_TARGET="$E2E_TARGET:1"
e2e_wait_for '$' 10
e2e_run "'$binary'; echo \"second ended with \$?\""
e2e_wait_for "Update Download/Upload Database  From TM.USE File" 10
e2e_keys l
e2e_wait_for " ERROR FILE FLDWN.SID " 10
e2e_capture | grep -qF " IN USE BY ANOTHER PROGRAM " || e2e_fail "the notice does not say why"
e2e_capture | grep -qF "Send to:" && e2e_fail "the destination dialog came up"
e2e_wait_gone " ERROR FILE FLDWN.SID " 10
e2e_wait_for "List Download/Upload List to Screen or Printer" 10
e2e_capture | head -n 1 | grep -q "Proc" && e2e_fail "a failure message on row 0"
e2e_keys Escape
e2e_wait_for "second ended with 0" 10
cmp -s "$dir/FLDWN.SID" "$dir/table.before" || e2e_fail "FLDWN.SID changed"

# The first copy is still browsing, and leaves normally.
E2E_TARGET="$first:0"
e2e_capture | grep -qF "BBS Name" || e2e_fail "the first copy's browse is gone"
e2e_keys Escape
e2e_wait_for "List Download/Upload List to Screen or Printer" 10
e2e_keys Escape
e2e_wait_for "first ended with 0" 10
echo "second copy e2e: passed"
