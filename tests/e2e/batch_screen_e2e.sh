#!/usr/bin/env bash
# The full-screen program in a real terminal and the command line's batch commands in one data
# directory. The batch list gives exactly the bytes of the screen's List to a report file; while
# the screen browses the list (holding the tables), a batch command ends at once with exit
# status 3; while a batch export holds them, the screen's List says they are in use.
# Arguments: the tallimar binary, the source directory.
set -euo pipefail

binary="$1"
source_dir="$2"
source "$source_dir/tests/e2e/lib.sh"

dir="$(e2e_data_dir TM.USE)"
# Enough transfers that an export fills a pipe nobody reads, and so waits holding the table.
e2e_transfer_table "$dir/FLDWN.DBF" "$dir/FLDWN.SID" 6000
e2e_settings "$dir" N TM .
out="$(e2e_tmpdir)"
batch() { (cd "$dir" && env -u TERM "$binary" "$@" </dev/null); }

e2e_start "$dir"
e2e_run "'$binary'; echo \"screen ended with \$?\""
e2e_update_from_menu

# The screen's List to a report file, and the batch list: the same bytes.
e2e_keys l
e2e_wait_for "Send to:" 10
e2e_keys f
e2e_wait_for "Enter Filename to Write Report to:" 10
e2e_keys "report" Enter "txt" Enter
e2e_wait_for "Report is conplete....  Press Enter to Return to Menu" 30
e2e_keys Enter
e2e_wait_for "List Download/Upload List to Screen or Printer" 10
batch list -o "$out/batch.txt" || e2e_fail "batch list failed"
cmp "$dir/REPORT.TXT" "$out/batch.txt" || e2e_fail "the batch list is not the screen's report file"
batch list >"$out/stdout.txt" || e2e_fail "batch list to standard output failed"
cmp "$dir/REPORT.TXT" "$out/stdout.txt" || e2e_fail "the batch list on standard output differs"

# The screen browses the list: every batch command that needs the tables ends at once with 3.
e2e_keys l
e2e_wait_for "Send to:" 10
e2e_keys s
e2e_wait_for "BBS Name                        Date     Time     Uploads      Downloads" 10
cp "$dir/FLDWN.SID" "$out/table.before"
for cmd in update export list "purge --from=1990-01-01 --to=1999-12-31 --yes" reindex; do
  start=$SECONDS
  rc=0
  # shellcheck disable=SC2086
  batch $cmd >/dev/null 2>"$out/stderr" || rc=$?
  ((rc == 3)) || e2e_fail "batch $cmd during the browse: exit status $rc, not 3"
  grep -qF "FLDWN.SID: in use by another Tallimar" "$out/stderr" ||
    e2e_fail "batch $cmd does not say the table is in use: $(cat "$out/stderr")"
  ((SECONDS - start <= 2)) || e2e_fail "batch $cmd waited for the table"
done
cmp -s "$dir/FLDWN.SID" "$out/table.before" || e2e_fail "a refused batch command changed the table"
e2e_capture | grep -qF "BBS Name" || e2e_fail "the browse is gone"
e2e_keys Escape
e2e_wait_for "List Download/Upload List to Screen or Printer" 10

# The other way round: a batch export waits on a full pipe, holding the table; the screen's
# List says so and changes nothing. Once the pipe is read, the export ends normally.
mkfifo "$out/gate"
( batch export 2>"$out/export.err" | { read -r _ <"$out/gate"; cat >"$out/export.csv"; } ) &
reader=$!
sleep 1
e2e_keys l
e2e_wait_for " ERROR FILE FLDWN.SID " 10
e2e_capture | grep -qF " IN USE BY ANOTHER PROGRAM " || e2e_fail "the screen does not say why"
e2e_capture | grep -qF "Send to:" && e2e_fail "the destination dialog came up"
e2e_wait_for "List Download/Upload List to Screen or Printer" 10
echo go >"$out/gate"
wait "$reader" || e2e_fail "the batch export failed: $(cat "$out/export.err")"
batch export >"$out/again.csv"
[[ "$(wc -l <"$out/export.csv")" -gt 6000 ]] && cmp -s "$out/export.csv" "$out/again.csv" ||
  e2e_fail "the export that waited is not whole"

e2e_keys Escape
e2e_wait_for "screen ended with 0" 10
echo "batch and screen e2e: passed"
