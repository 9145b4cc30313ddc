#!/usr/bin/env bash
# Where the terminal's cursor is, as a screen reader or a braille display follows it, under two
# terminal types: on the first letter of the highlighted menu entry after the menu's first paint
# and after every move; in the field being edited; hidden on a screen that waits for a key
# without a menu or a field. Then NO_COLOR: set and not empty, the screen has no colour although
# SETUP.SIM says colour, and SETUP.SIM is left as it was.
# Arguments: the tallimar binary, the source directory.
set -euo pipefail

binary="$1"
source_dir="$2"
source "$source_dir/tests/e2e/lib.sh"

dir="$(e2e_data_dir TM.USE)"
e2e_settings "$dir" Y TM .
e2e_start "$dir"
menu="Update Download/Upload Database  From TM.USE File"

# "COL ROW VISIBLE" of the pane's cursor.
cursor() { e2e_tmux display -p -t "$E2E_TARGET" '#{cursor_x} #{cursor_y} #{cursor_flag}'; }
# Waits until the cursor is at column $1, row $2 (from 0) and shown (1) or hidden (0) as $3.
wait_cursor() {
  local want="$1 $2 $3" end=$((SECONDS + 10))
  while ((SECONDS <= end)); do
    [[ "$(cursor)" == "$want" ]] && return 0
    sleep 0.05
  done
  e2e_fail "TERM=$term: the cursor is at $(cursor), not $want ($4)"
}
wait_hidden() {
  local end=$((SECONDS + 10))
  while ((SECONDS <= end)); do
    [[ "$(cursor)" == *" 0" ]] && return 0
    sleep 0.05
  done
  e2e_fail "TERM=$term: the cursor is shown at $(cursor) ($1)"
}

for term in xterm-256color linux; do
  e2e_run "clear; TERM=$term '$binary'; echo \"ended with \$?\""
  e2e_wait_for "$menu" 10
  wait_cursor 36 10 1 "Update highlighted after the first paint"
  e2e_keys Down
  wait_cursor 36 11 1 "LIST highlighted"
  e2e_keys Up Up
  wait_cursor 36 15 1 "Exit highlighted"
  e2e_keys Home
  # Purge: the cursor in the first date field, then in the second.
  e2e_keys p
  e2e_wait_for "Purge Records from:" 10
  wait_cursor 45 12 1 "the first date of Purge"
  e2e_keys Enter
  wait_cursor 45 13 1 "the second date of Purge"
  e2e_keys Escape
  e2e_wait_for "Remove old Records from List" 10
  wait_cursor 36 14 1 "Purge highlighted after Purge"
  # Update: the echo screen waits for a key with the cursor hidden.
  e2e_keys Home
  wait_cursor 36 10 1 "Update highlighted again"
  e2e_keys Enter
  e2e_wait_for "Press any key to continue..." 20
  wait_hidden "Press any key to continue..."
  e2e_keys Enter
  e2e_wait_for "$menu" 10
  wait_cursor 36 10 1 "Update highlighted after Update"
  e2e_keys Escape
  e2e_wait_for "ended with 0" 10
  mv "$dir/TM.OLD" "$dir/TM.USE"
done

# NO_COLOR: the menu's rows carry no colour, only the monochrome renditions; an empty NO_COLOR
# changes nothing.
settings="$(cat "$dir/SETUP.SIM")"
colours_on_screen() { e2e_capture_sgr | grep -cE $'\e\\[([0-9;]*;)?(3[0-7]|4[0-7]|38;5;[0-9]+|48;5;[0-9]+)(;[0-9;]*)?m' || true; }
for value in 1 ""; do
  e2e_run "clear; NO_COLOR='$value' '$binary'; echo \"ended with \$?\""
  e2e_wait_for "$menu" 10
  sleep 0.3
  count="$(colours_on_screen)"
  if [[ -n "$value" ]]; then
    ((count == 0)) || e2e_fail "NO_COLOR=$value: $count lines show colours"
  else
    ((count > 0)) || e2e_fail "NO_COLOR= (empty): the colour screen has no colours"
  fi
  e2e_keys Escape
  e2e_wait_for "ended with 0" 10
done
[[ "$(cat "$dir/SETUP.SIM")" == "$settings" ]] || e2e_fail "SETUP.SIM changed under NO_COLOR"
echo "cursor e2e: passed"
