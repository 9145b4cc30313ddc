#!/usr/bin/env bash
# A failure in a real terminal: with the settings files present and the transfer table and its
# template missing, row 0 reports the open error with "Retry? (Y/N)" at column 65. Keys other
# than Y and N change nothing; N ends the program, the terminal is restored and the message is
# still on it with the shell's prompt after it. A second run goes on to the main menu once the
# template is back and Y is pressed.
# Arguments: the tallimar binary, the source directory.
set -euo pipefail

binary="$1"
source_dir="$2"
source "$source_dir/tests/e2e/lib.sh"

dir="$(e2e_tmpdir)"
cp "$source_dir/data/BBUPDTE.DBF" "$dir/"
e2e_settings "$dir" N TM ""
e2e_start "$dir"

message_pattern='^Proc TALLIMAR line [0-9]+, open error FLDWN\.DBF \(2\) +Retry\? \(Y/N\)$'
row_zero() { e2e_capture | head -n 1; }

e2e_run "'$binary'; echo \"ended with \$?\""
e2e_wait_for "open error FLDWN.DBF (2)" 10
shown="$(row_zero)"
[[ "$shown" =~ $message_pattern ]] || e2e_fail "row 0 is not the open error: $shown"
[[ "${shown:65:12}" == "Retry? (Y/N)" ]] || e2e_fail "\"Retry? (Y/N)\" is not at column 65"

e2e_keys x Enter F1
sleep 0.5
[[ "$(row_zero)" == "$shown" ]] || e2e_fail "a key other than Y or N changed row 0"
[[ ! -e "$dir/FLDWN.SID" ]] || e2e_fail "the transfer table was made without its template"

e2e_keys n
e2e_wait_for "ended with 1" 10
pane="$(e2e_capture)"
message_line="$(grep -nF -- "open error FLDWN.DBF (2)" <<<"$pane" | head -n 1 | cut -d: -f1 || true)"
ended_line="$(grep -nF -- "ended with 1" <<<"$pane" | head -n 1 | cut -d: -f1 || true)"
[[ -n "$message_line" ]] || e2e_fail "the message is gone after the program ended"
[[ "$(sed -n "${message_line}p" <<<"$pane")" =~ $message_pattern ]] ||
  e2e_fail "the message after the end is not the one row 0 showed"
((message_line < ended_line)) || e2e_fail "the message does not come before the shell's output"
[[ "$(sed -n "$((ended_line + 1))p" <<<"$pane")" == '$'* ]] ||
  e2e_fail "no shell prompt after the program ended"
if grep -qF -- $'\xe2\x96\x91' <<<"$pane"; then
  e2e_fail "the program's background is still on the terminal"
fi
[[ ! -e "$dir/FLDWN.SID" ]] || e2e_fail "the transfer table was made although the open failed"

# Again, and this time the template comes back before Y.
e2e_run "clear; '$binary'; echo \"ended with \$?\""
e2e_wait_for "open error FLDWN.DBF (2)" 10
cp "$source_dir/data/FLDWN.DBF" "$dir/"
e2e_keys y
e2e_wait_for "Update Download/Upload Database  From TM.USE File" 10
[[ -f "$dir/FLDWN.SID" && -f "$dir/FLDWN.SIX" ]] || e2e_fail "the table or its index is missing"
e2e_keys Escape
e2e_wait_for "ended with 0" 10
echo "failure e2e: passed"
