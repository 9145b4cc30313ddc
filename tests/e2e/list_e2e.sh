#!/usr/bin/env bash
# The List command in a real terminal: the demo Telemate log imported with Update, browsed on
# the screen with a board located by F10, then written to a report file.
# Arguments: the tallimar binary, the source directory.
set -euo pipefail

binary="$1"
source_dir="$2"
source "$source_dir/tests/e2e/lib.sh"

dir="$(e2e_data_dir TM.USE)"
# Monochrome, Telemate, the log in the current directory.
e2e_settings "$dir" N TM .

e2e_start "$dir"
e2e_run "'$binary'; echo \"ended with \$?\""

# Update imports the twelve transfers of the log.
e2e_update_from_menu
[[ -f "$dir/TM.OLD" ]] || e2e_fail "the log was not archived as TM.OLD"

# LIST to the screen: the header, the first transfers in key order and the top help line.
e2e_keys l
e2e_wait_for "Send to:" 10
e2e_keys s
e2e_wait_for "BBS Name                        Date     Time     Uploads      Downloads" 10
page="$(e2e_capture)"
row() { sed -n "$(($1 + 1))p" <<<"$page"; }
[[ "$(row 2)" == "  $(printf '=%.0s' {1..75})"* ]] || e2e_fail "row 2 is not the rule"
[[ "$(row 3)" == "  Cedar Hollow RBBS               09/02/91 19:31:02              NEWS0902.TXT"* ]] ||
  e2e_fail "row 3 is not the first transfer in key order"
[[ "$(row 4)" == "  Cedar Hollow RBBS               09/02/91 19:36:44 QUOTES.ARC"* ]] ||
  e2e_fail "row 4 is not the upload that follows"
[[ "$(row 3 | cut -c1-2)" == "  " ]] || e2e_fail "the page row does not start at column 2"
[[ -z "$(row 15 | tr -d ' ')" ]] || e2e_fail "row 15 shows more than the twelve transfers"
[[ -n "$(row 14 | tr -d ' ')" ]] || e2e_fail "row 14 does not show the twelfth transfer"
[[ "$(row 24)" == *"↓, Pg Dn, End   F10 - Locate"* ]] || e2e_fail "no top help line"
cursor() { e2e_tmux display-message -p -t "$E2E_TARGET" '#{cursor_flag}'; }
[[ "$(cursor)" == 0 ]] || e2e_fail "the cursor shows during the browse"

# F10 and a board name: the page starts with that board.
e2e_keys F10
e2e_wait_for "Enter BBS name to Locate" 10
[[ "$(cursor)" == 1 ]] || e2e_fail "the cursor is hidden while the locate text is typed"
e2e_keys "northern" Enter
e2e_wait_gone "Enter BBS name to Locate" 10
# The box goes and the located page is painted after it, perhaps in the next frame.
e2e_wait_row 3 "  Northern Star BBS" 10
page="$(e2e_capture)"
[[ "$(row 1)" == *"BBS Name"* ]] || e2e_fail "the header went away"
[[ "$(cursor)" == 0 ]] || e2e_fail "the cursor shows again after the locate"

# Esc leaves the browse and the List command: the main menu again.
e2e_keys Escape
e2e_wait_for "List Download/Upload List to Screen or Printer" 10
e2e_capture | grep -qF "BBS Name" && e2e_fail "the browse is still on the screen"

# LIST to a file named as the transfer table: refused with a notice, the table untouched, the
# entry back with the name as typed; Esc there leaves the List command.
cp "$dir/FLDWN.SID" "$dir/table.before"
e2e_keys l
e2e_wait_for "Send to:" 10
e2e_keys f
e2e_wait_for "Enter Filename to Write Report to:" 10
e2e_keys "fldwn" Enter "sid" Enter
e2e_wait_for " ERROR! FLDWN.SID Is Used by the Program. " 10
e2e_capture | grep -qF "This File Already Exists!" && e2e_fail "the table was offered for overwriting"
e2e_wait_gone " ERROR! FLDWN.SID Is Used by the Program. " 10
e2e_wait_for "Enter Filename to Write Report to: FLDWN   .SID" 10
cmp -s "$dir/FLDWN.SID" "$dir/table.before" || e2e_fail "FLDWN.SID changed"
e2e_keys Escape
e2e_wait_for "List Download/Upload List to Screen or Printer" 10
cmp -s "$dir/FLDWN.SID" "$dir/table.before" || e2e_fail "FLDWN.SID changed"
rm "$dir/table.before"

# LIST to a file.
e2e_keys l
e2e_wait_for "Send to:" 10
e2e_keys f
e2e_wait_for "Enter Filename to Write Report to:" 10
e2e_keys "report" Enter "txt" Enter
e2e_wait_for "Report is conplete....  Press Enter to Return to Menu" 20
[[ -f "$dir/REPORT.TXT" ]] || e2e_fail "REPORT.TXT was not written"
first="$(head -c 10 "$dir/REPORT.TXT" | od -An -tx1 | tr -d ' \n')"
[[ "$first" == "0d0a5041474520310d0a" ]] || e2e_fail "REPORT.TXT begins with $first, not CR LF PAGE 1 CR LF"
[[ "$(tail -c 3 "$dir/REPORT.TXT" | od -An -tx1 | tr -d ' ')" == "0a0c1a" ]] ||
  e2e_fail "REPORT.TXT does not end with LF, form feed and the end-of-file byte"
grep -qaF "Northern Star BBS" "$dir/REPORT.TXT" || e2e_fail "REPORT.TXT lacks a board"
e2e_keys Enter
e2e_wait_for "List Download/Upload List to Screen or Printer" 10

e2e_keys Escape
e2e_wait_for "ended with 0" 10
echo "list e2e: passed"
