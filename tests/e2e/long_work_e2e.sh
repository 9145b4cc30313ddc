#!/usr/bin/env bash
# Long work shows how far it has come: with a table of 4,000,000 transfers, ReIndex and the pack
# of a Purge run for some seconds (well past the second of quiet at the start even on a fast
# machine and a release build), and meanwhile the right end of row 24 shows a percentage on
# the terminal, beside the command's box, which stays as it is. Back at the menu the
# percentage is gone.
# Arguments: the tallimar binary, the source directory.
set -euo pipefail

binary="$1"
source_dir="$2"
source "$source_dir/tests/e2e/lib.sh"

dir="$(e2e_data_dir)"
e2e_settings "$dir" N TM .
e2e_transfer_table "$dir/FLDWN.DBF" "$dir/FLDWN.SID" 4000000

e2e_start "$dir"
menu="Update Download/Upload Database  From TM.USE File"
e2e_run "'$binary'; echo \"ended with \$?\""
e2e_wait_for "$menu" 300  # start-up builds the index first

row24() { e2e_capture | sed -n 25p; }
# Waits until row 24 ends in a percentage while TEXT is on the screen; fails when the text goes
# first.
wait_for_percentage() {
  local text="$1" end=$((SECONDS + 300))
  while ((SECONDS <= end)); do
    local screen
    screen="$(e2e_capture)"
    if grep -qE '[0-9]+%[[:space:]]*$' <<<"$(sed -n 25p <<<"$screen")"; then
      grep -qF -- "$text" <<<"$screen" || e2e_fail "the percentage came without: $text"
      return 0
    fi
    grep -qF -- "$text" <<<"$screen" || e2e_fail "no percentage while this was shown: $text"
    sleep 0.05
  done
  e2e_fail "timed out waiting for a percentage on row 24"
}

# ReIndex: the percentage on row 24 beside the box, the rest of row 24 the background.
e2e_keys r
e2e_wait_for " REINDEXING DATABASE " 10
wait_for_percentage " REINDEXING DATABASE "
line="$(row24)"
[[ "${line:0:60}" == "$(printf '░%.0s' {1..60})" ]] || e2e_fail "row 24 changed beside the percentage: $line"
e2e_wait_for "ReIndex Download/Upload Database" 300
row24 | grep -qF '%' && e2e_fail "the percentage stayed after ReIndex: $(row24)"

# A Purge from 1 January 1992 removes none of the transfers (all dated 2 September 1991), so
# its pack copies the whole table and its index: the percentage beside the purge box, over the
# hint row.
e2e_keys p
e2e_wait_for "Purge Records from:" 10
e2e_keys "010192" Enter Enter
e2e_wait_for " Continue ? " 10
e2e_keys y
e2e_wait_for " Purging File " 10
wait_for_percentage " Purging File "
row24 | grep -qF "Escape to Exit" || e2e_fail "the hint row changed beside the percentage: $(row24)"
e2e_wait_for "Remove old Records from List" 300  # the menu, Purge highlighted
row24 | grep -qF '%' && e2e_fail "the percentage stayed after Purge: $(row24)"
e2e_keys Escape
e2e_wait_for "ended with 0" 10
echo "long work e2e: passed"
