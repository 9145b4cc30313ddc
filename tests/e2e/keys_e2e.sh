#!/usr/bin/env bash
# Keys as terminals send them, under five terminal types inside tmux: the browse moves with Home,
# End, PgUp, PgDn, Up and Down (as tmux sends them, and Home and End also as the terminal type's
# own entry names them), F10 opens the locate entry, an unknown sequence leaves the browse open,
# and Alt-L at the main menu does not end the program. Exit leaves no trace of the program's
# screen on any of them (the Linux console has no alternate screen: the final clear must be
# drawn). Without colours the highlighted menu entry looks different from the others. Then: the
# too-small notice holds keys back, and TERM=dumb is refused.
# Arguments: the tallimar binary, the source directory.
set -euo pipefail

binary="$1"
source_dir="$2"
source "$source_dir/tests/e2e/lib.sh"

dir="$(e2e_data_dir)"
# The colour set, Telemate, the log in the current directory; 50 transfers, one per board.
e2e_settings "$dir" Y TM .
e2e_transfer_table "$dir/FLDWN.DBF" "$dir/FLDWN.SID" 50

e2e_start "$dir"
menu="Update Download/Upload Database  From TM.USE File"
header="BBS Name                        Date     Time     Uploads      Downloads"
shade=$'\xe2\x96\x91'

# Bytes as they are, sent to the program.
send_bytes() { e2e_keys -H $(printf '%s' "$1" | od -An -tx1); }
# Waits until the first page row (screen row 3) shows board number $1.
wait_first_row() {
  local want
  want="$(printf '  Board %06d' "$1")"
  local end=$((SECONDS + 10))
  while ((SECONDS <= end)); do
    [[ "$(e2e_capture | sed -n 4p)" == "$want"* ]] && return 0
    sleep 0.05
  done
  e2e_fail "TERM=$term: row 3 does not show Board $1 after $2"
}
# The renditions (SGR sequences since the last reset) in force where $2 starts on line $1.
rendition_at() {
  e2e_capture_sgr | python3 -c '
import re, sys
lines = sys.stdin.read().split("\n")
line = int(sys.argv[1]) - 1
before = "\n".join(lines[:line] + [lines[line][:lines[line].index(sys.argv[2])]])
sgr = re.findall(r"\x1b\[[0-9;]*m", before)
last_reset = max([i for i, s in enumerate(sgr) if s in ("\x1b[0m", "\x1b[m")], default=-1)
print("".join(sgr[last_reset + 1:]).encode("unicode_escape").decode())
' "$1" "$2"
}

for term in xterm-256color screen-256color linux vt220 tmux-256color; do
  e2e_run "clear; TERM=$term '$binary'; echo \"ended with \$?\""
  e2e_wait_for "$menu" 10

  # Alt-L (ESC l) is a key without a meaning at the main menu.
  e2e_keys M-l
  sleep 0.3
  pane="$(e2e_capture)"
  grep -qF "ended with" <<<"$pane" && e2e_fail "TERM=$term: Alt-L ended the program"
  grep -qF "Send to:" <<<"$pane" && e2e_fail "TERM=$term: Alt-L chose LIST"
  grep -qF "$menu" <<<"$pane" || e2e_fail "TERM=$term: the main menu went away after Alt-L"

  if [[ "$term" == vt220 ]]; then
    # No colours: the highlighted entry (Update) is drawn differently from LIST below it.
    highlighted="$(rendition_at 11 "  Update")"
    other="$(rendition_at 12 "  LIST")"
    [[ "$highlighted" != "$other" ]] ||
      e2e_fail "TERM=$term: the highlighted entry looks like the others ($highlighted)"
  fi

  e2e_keys l
  e2e_wait_for "Send to:" 10
  e2e_keys s
  e2e_wait_for "$header" 10
  wait_first_row 1 "the start"
  e2e_keys Down
  wait_first_row 2 Down
  e2e_keys Up
  wait_first_row 1 Up
  e2e_keys NPage
  wait_first_row 21 PgDn
  e2e_keys PPage
  wait_first_row 1 PgUp
  e2e_keys End
  wait_first_row 46 End
  e2e_keys Home
  wait_first_row 1 Home
  # Home and End as the terminal type's own entry names them (a VT220 has Find and Select in
  # their places).
  home="$(tput -T "$term" khome || tput -T "$term" kfnd)"
  end="$(tput -T "$term" kend || tput -T "$term" kslt)"
  send_bytes "$end"
  wait_first_row 46 "its End, $(od -An -c <<<"$end")"
  send_bytes "$home"
  wait_first_row 1 "its Home, $(od -An -c <<<"$home")"

  # An unknown sequence is no key: the browse stays open on the same page.
  send_bytes $'\e[99~'
  sleep 0.3
  pane="$(e2e_capture)"
  grep -qF "$header" <<<"$pane" || e2e_fail "TERM=$term: an unknown sequence ended the browse"
  wait_first_row 1 "an unknown sequence"

  # F10: the locate entry; a board's name puts it on the first row.
  e2e_keys F10
  e2e_wait_for "Enter BBS name to Locate" 10
  e2e_keys "board 000030" Enter
  e2e_wait_gone "Enter BBS name to Locate" 10
  wait_first_row 30 "the locate"

  e2e_keys Escape
  e2e_wait_for "List Download/Upload List to Screen or Printer" 10  # the menu, LIST highlighted
  e2e_keys Escape
  e2e_wait_for "ended with 0" 10
  if e2e_capture | grep -qF -- "$shade"; then
    e2e_fail "TERM=$term: the program's screen is still on the terminal after Exit"
  fi
done

# The too-small notice: keys typed while it is up wait, and act once the screen is back.
e2e_run "clear; '$binary'; echo \"ended with \$?\""
e2e_wait_for "$menu" 10
e2e_resize 60 20
e2e_wait_for "Tallimar needs a terminal of at least 80" 10
e2e_keys e  # Exit, at the main menu
sleep 0.5
pane="$(e2e_capture)"
grep -qF "ended with" <<<"$pane" && e2e_fail "a key acted behind the too-small notice"
grep -qF "Tallimar needs a terminal of at least 80" <<<"$pane" || e2e_fail "the notice went away"
e2e_resize 80 25
e2e_wait_for "ended with 0" 10

# A terminal that cannot place the cursor is refused with a message.
e2e_run "clear; TERM=dumb '$binary'; echo \"ended with \$?\""
e2e_wait_for "ended with 1" 10
e2e_capture | grep -qF 'the terminal type "dumb" cannot place the cursor' ||
  e2e_fail "TERM=dumb is not refused with its message"
echo "keys e2e: passed"
