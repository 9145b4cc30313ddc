#!/usr/bin/env bash
# Printing through the system's print command in a real terminal. The `lp` on PATH is a stand-in
# that fails as lp does with no printer set up ("No default destination", exit 1) until the file
# printer-on exists. As TALLIMAR_PRINTER, lp makes LIST report "printer not ready" on row 0 with
# lp's own words on row 24, never "Report is conplete"; Y after the printer is set up sends the
# whole listing as one job, which arrives exactly as a report file holds it (without its
# end-of-file byte). Without lp, lpr or a printer setting the listing goes to PRINTER.PRN and the
# screen says so. A slow print command can be stopped with Esc, and is not run again on Y once it
# has taken the whole listing.
# Arguments: the tallimar binary, the source directory.
set -euo pipefail

binary="$1"
source_dir="$2"
source "$source_dir/tests/e2e/lib.sh"

dir="$(e2e_data_dir TM.USE)"
e2e_settings "$dir" N TM .
mkdir "$dir/bin"
cat >"$dir/bin/lp" <<'LP'
#!/bin/sh
# A stand-in for lp: prints into $HOME/printed once $HOME/printer-on exists.
echo run >>"$HOME/lp-runs"
if [ -e "$HOME/printer-on" ]; then
  cat >"$HOME/printed"
else
  echo 'lp: Error - No default destination.' >&2
  exit 1
fi
LP
chmod +x "$dir/bin/lp"

PATH="$dir/bin:$PATH" e2e_start "$dir"
# The user has set the printer up as lp.
e2e_run "TALLIMAR_PRINTER='|lp' '$binary'; echo \"ended with \$?\""

# Update imports the demo log, so that there is something to list.
e2e_update_from_menu

# The listing to a report file, to compare the printed job with.
e2e_keys l
e2e_wait_for "Send to:" 10
e2e_keys f
e2e_wait_for "Enter Filename to Write Report to:" 10
e2e_keys "report" Enter "txt" Enter
e2e_wait_for "Report is conplete....  Press Enter to Return to Menu" 20
e2e_keys Enter
e2e_wait_for "List Download/Upload List to Screen or Printer" 10

# LIST to the printer: lp fails, and says why.
e2e_keys l
e2e_wait_for "Send to:" 10
e2e_keys p
e2e_wait_for "printer not ready" 20
pane="$(e2e_capture)"
row() { sed -n "$(($1 + 1))p" <<<"$pane"; }
[[ "$(row 0)" =~ ^Proc\ PRTLST\ line\ [0-9]+,\ printer\ not\ ready\ +Retry\?\ \(Y/N\)$ ]] ||
  e2e_fail "row 0 is not the printer failure: $(row 0)"
[[ "$(row 24)" == "lp: Error - No default destination."* ]] ||
  e2e_fail "row 24 does not give lp's reason: $(row 24)"
grep -qF "Report is conplete" <<<"$pane" && e2e_fail "the failed print passed for a complete one"
[[ ! -e "$dir/printed" ]] || e2e_fail "something was printed"

# The printer is set up; Y sends the whole job again.
touch "$dir/printer-on"
e2e_keys y
e2e_wait_for "Report is conplete....  Press Enter to Return to Menu" 20
e2e_capture | grep -qF "No default destination" && e2e_fail "lp's reason stayed on the screen"
[[ "$(wc -l <"$dir/lp-runs")" -eq 2 ]] || e2e_fail "lp ran $(wc -l <"$dir/lp-runs") times, not 2"
head -c -1 "$dir/REPORT.TXT" >"$dir/expected"
cmp -s "$dir/printed" "$dir/expected" || e2e_fail "the printed job is not the whole listing"
e2e_keys Enter
e2e_wait_for "List Download/Upload List to Screen or Printer" 10
e2e_keys Escape
e2e_wait_for "ended with 0" 10
ls -A "$dir" | grep -q '^\.tallimar-print' && e2e_fail "a spool file was left behind"

# Without TALLIMAR_PRINTER the program chooses lp itself; lp with no printer set up says it has
# no destination, so the listing is added to PRINTER.PRN as if no spooler were installed, and
# the screen says where it went (under another terminal type too). lp ran once more, and the
# printed listing was not sent again.
rm "$dir/printer-on"
e2e_run "clear; TERM=linux '$binary'; echo \"ended with \$?\""
e2e_wait_for "Update Download/Upload Database  From TM.USE File" 10
e2e_keys l
e2e_wait_for "Send to:" 10
e2e_keys p
e2e_wait_for "No printer set up: the listing went to PRINTER.PRN in the data directory" 20
e2e_wait_for "Report is conplete....  Press Enter to Return to Menu" 10
e2e_capture | grep -qF "printer not ready" && e2e_fail "lp without a destination was a failure"
[[ "$(wc -l <"$dir/lp-runs")" -eq 3 ]] || e2e_fail "lp ran $(wc -l <"$dir/lp-runs") times, not 3"
cmp -s "$dir/PRINTER.PRN" "$dir/expected" || e2e_fail "PRINTER.PRN is not the listing"
cmp -s "$dir/printed" "$dir/expected" || e2e_fail "the listing went to lp as well"
e2e_keys Enter
e2e_wait_for "List Download/Upload List to Screen or Printer" 10
e2e_keys Escape
e2e_wait_for "ended with 0" 10
rm "$dir/PRINTER.PRN"

# No printer at all: the listing is added to PRINTER.PRN, and the screen says where it went.
e2e_run "env PATH=/usr/bin/nonexistent:/nowhere '$binary'; echo \"ended with \$?\""
e2e_wait_for "Update Download/Upload Database  From TM.USE File" 10
e2e_keys l
e2e_wait_for "Send to:" 10
e2e_keys p
e2e_wait_for "No printer set up: the listing went to PRINTER.PRN in the data directory" 20
e2e_wait_for "Report is conplete....  Press Enter to Return to Menu" 10
cmp -s "$dir/PRINTER.PRN" "$dir/expected" || e2e_fail "PRINTER.PRN is not the listing"
e2e_keys Enter
e2e_wait_for "List Download/Upload List to Screen or Printer" 10
e2e_keys Escape
e2e_wait_for "ended with 0" 10
# A slow print command (it takes the whole listing, then works on for a minute) is waited for,
# with a notice on row 24; Esc stops it and brings the printer failure, the command's fate on
# row 23 and on row 24 that Y does not send the job again. Y then goes on to the completion
# message, and the listing was printed once. Under two terminal types.
cat >"$dir/bin/slowlp" <<'LP'
#!/bin/sh
echo $$ >"$HOME/slowlp-pid"
cat >>"$HOME/slow-printed"
exec sleep 60
LP
chmod +x "$dir/bin/slowlp"
# True while the process $1 runs, for up to two seconds (a zombie has ended).
running() {
  local end=$((SECONDS + 2)) state
  while ((SECONDS <= end)); do
    state="$(ps -o stat= -p "$1" 2>/dev/null)" || return 1
    [[ "$state" == Z* ]] && return 1
    sleep 0.1
  done
  return 0
}
for term in xterm-256color linux; do
  rm -f "$dir/slow-printed" "$dir/slowlp-pid"
  e2e_run "clear; TALLIMAR_PRINTER='|slowlp' TERM=$term '$binary'; echo \"ended with \$?\""
  e2e_wait_for "Update Download/Upload Database  From TM.USE File" 10
  e2e_keys l
  e2e_wait_for "Send to:" 10
  e2e_keys p
  e2e_wait_for "Waiting for the print command...  Press Esc to stop it" 20
  e2e_capture | grep -qF "Report is conplete" && e2e_fail "TERM=$term: complete while printing"
  e2e_keys Escape
  e2e_wait_for "printer not ready" 10
  pane="$(e2e_capture)"
  [[ "$(row 0)" =~ ^Proc\ PRTLST\ line\ [0-9]+,\ printer\ not\ ready\ +Retry\?\ \(Y/N\)$ ]] ||
    e2e_fail "TERM=$term: row 0 is not the printer failure: $(row 0)"
  [[ "$(row 23)" == "slowlp: stopped by the user"* ]] ||
    e2e_fail "TERM=$term: row 23 does not say the command was stopped: $(row 23)"
  [[ "$(row 24)" == "The print command has the whole listing: Y goes on without sending it again"* ]] ||
    e2e_fail "TERM=$term: row 24 does not say the job is not sent again: $(row 24)"
  running "$(cat "$dir/slowlp-pid")" && e2e_fail "TERM=$term: slowlp still runs"
  e2e_keys y
  e2e_wait_for "Report is conplete....  Press Enter to Return to Menu" 10
  e2e_capture | grep -qF "Waiting for the print command" && e2e_fail "TERM=$term: notice stayed"
  cmp -s "$dir/slow-printed" "$dir/expected" || e2e_fail "TERM=$term: not one copy of the listing"
  e2e_keys Enter
  e2e_wait_for "List Download/Upload List to Screen or Printer" 10
  e2e_keys Escape
  e2e_wait_for "ended with 0" 10
done
echo "print e2e: passed"
