#!/usr/bin/env bash
# What the commands count, as a user sees it in a real terminal, under two terminal types: LIST
# of an empty table says "NO TRANSFERS STORED" on the menu after it; Update ends its echo lines
# with "12 transfers stored from TM.USE", and an Update of the archive copied back with "0
# transfers stored" and "12 already in the table, not stored again"; ReIndex tells its keys on
# the menu after it; Purge tells how many transfers its range holds below its warning and, on
# the menu after it, how many it removed; LIST then finds nothing to list again.
# Arguments: the tallimar binary, the source directory.
set -euo pipefail

binary="$1"
source_dir="$2"
source "$source_dir/tests/e2e/lib.sh"

dir="$(e2e_data_dir)"
e2e_settings "$dir" N TM .
e2e_start "$dir"
menu="Update Download/Upload Database  From TM.USE File"

# Waits until row ROW (from 0) shows TEXT somewhere.
wait_row_has() {
  local row="$1" text="$2" end=$((SECONDS + 10))
  while ((SECONDS <= end)); do
    [[ "$(e2e_capture | sed -n "$((row + 1))p")" == *"$text"* ]] && return 0
    sleep 0.1
  done
  e2e_fail "TERM=$term: row $row does not show: $text"
}
# An Update from the menu; its count lines must be on the echo screen.
update_says() {
  e2e_keys Home Enter
  e2e_wait_for "Press any key to continue..." 20
  local line
  for line in "$@"; do
    e2e_capture | grep -qF -- "$line" || e2e_fail "TERM=$term: Update does not say: $line"
  done
  e2e_keys x
  e2e_wait_for "$menu" 10
}

for term in xterm-256color screen; do
  rm -f "$dir/FLDWN.SID" "$dir/FLDWN.SIX" "$dir/TM.OLD"
  cp "$source_dir/data/TM.USE" "$dir/"
  e2e_run "clear; TERM=$term '$binary'; echo \"ended with \$?\""
  e2e_wait_for "$menu" 10

  e2e_keys l
  e2e_wait_for "Send to:" 10
  e2e_keys Enter
  wait_row_has 21 " NO TRANSFERS STORED "

  update_says "12 transfers stored from TM.USE"
  mv "$dir/TM.OLD" "$dir/TM.USE"
  update_says "0 transfers stored from TM.USE" "12 already in the table, not stored again"

  # A transfer not stored again keeps its place as a deleted record: 24 records, 24 keys.
  e2e_keys r
  wait_row_has 21 " ReIndex: 24 keys "

  e2e_keys p
  e2e_wait_for "Purge Records from:" 10
  e2e_keys Enter Enter
  e2e_wait_for "WARNING! This will Remove all Records Between 01/01/90 and" 10
  wait_row_has 22 " 12 transfers in this range "
  e2e_keys y
  wait_row_has 21 " Purge: 12 transfers removed "

  e2e_keys l
  e2e_wait_for "Send to:" 10
  e2e_keys Enter
  wait_row_has 21 " NO TRANSFERS STORED "
  e2e_keys Escape
  e2e_wait_for "ended with 0" 10
done
echo "counts e2e: passed"
