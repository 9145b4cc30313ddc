#!/usr/bin/env bash
# A log directory with a letter beyond ASCII in a real terminal: "café" typed at the first
# run's directory question (the terminal sends UTF-8, the program keeps code page 437) names the
# directory the file system spells in UTF-8, and Update imports the log from it and archives it
# there. Then, under two terminal types, a directory longer than the field's 40 cells: the field
# scrolls over it (Home shows its start, End its end), MDRV.SIM holds it whole, and Update reads
# the log from it (the same log again: it stores nothing twice, and says so). Then a DOS
# directory on a drive letter without a mapping, and what row 24 says of it.
# Arguments: the tallimar binary, the source directory.
set -euo pipefail

binary="$1"
source_dir="$2"
source "$source_dir/tests/e2e/lib.sh"

dir="$(e2e_data_dir)"
mkdir "$dir/café"
cp "$source_dir/data/TM.USE" "$dir/café/"
e2e_settings "$dir" N TM
e2e_start "$dir"
e2e_run "'$binary'; echo \"ended with \$?\""

e2e_wait_for "Enter Drive and Subdirectory for TM.USE file:" 10
e2e_keys -l "$dir/café"
e2e_wait_for "$dir/café" 10
e2e_keys Enter
e2e_wait_for "Update Download/Upload Database  From TM.USE File" 10
grep -qF 'XZDRV C "'"$dir"'/caf\x82' "$dir/MDRV.SIM" ||
  e2e_fail "MDRV.SIM does not hold the directory as typed in code page 437: $(cat "$dir/MDRV.SIM")"

e2e_keys Enter
e2e_wait_for "Press any key to continue..." 20
e2e_capture | grep -qF "Harbor Lights BBS" || e2e_fail "no transfer was echoed"
e2e_keys Enter
e2e_wait_for "Update Download/Upload Database  From TM.USE File" 10
[[ -f "$dir/café/TM.OLD" && ! -e "$dir/café/TM.USE" ]] || e2e_fail "the log was not archived in café"
ls "$dir" | grep -qv -e '^café$' -e '\.' -e '^bin$' && e2e_fail "a directory of another spelling was made"

e2e_keys Escape
e2e_wait_for "ended with 0" 10

long="$dir/a-directory-whose-name-is-long/drive_c/COMMS/TM"
mkdir -p "$long"
((${#long} > 60)) || e2e_fail "the long directory is only ${#long} characters"
menu="Update Download/Upload Database  From TM.USE File"
field_row() { e2e_capture | sed -n 13p | cut -c21-60; }
for term in xterm-256color linux; do
  cp "$source_dir/data/TM.USE" "$long/"
  rm -f "$long/TM.OLD" "$dir/MDRV.SIM"
  e2e_run "clear; TERM=$term '$binary'; echo \"ended with \$?\""
  e2e_wait_for "Enter Drive and Subdirectory for TM.USE file:" 10
  e2e_keys -l "$long"
  # The cursor after the last character: the field shows the 39 characters before it.
  e2e_wait_for "${long: -39}" 10
  e2e_keys Home
  e2e_wait_for "${long:0:40}" 10
  e2e_keys End
  e2e_wait_for "${long: -39}" 10
  e2e_keys Enter
  e2e_wait_for "$menu" 10
  grep -qF "XZDRV C \"$long" "$dir/MDRV.SIM" ||
    e2e_fail "TERM=$term: MDRV.SIM does not hold the whole directory: $(cat "$dir/MDRV.SIM")"
  e2e_keys Enter
  e2e_wait_for "Press any key to continue..." 20
  # The same demo log as from café: every transfer is in the table already.
  e2e_capture | grep -qF "0 transfers stored from TM.USE" || e2e_fail "TERM=$term: no count"
  e2e_capture | grep -qF "12 already in the table, not stored again" ||
    e2e_fail "TERM=$term: the transfers already in the table are not counted"
  e2e_keys Enter
  e2e_wait_for "$menu" 10
  [[ -f "$long/TM.OLD" ]] || e2e_fail "TERM=$term: the log in the long directory was not archived"
  e2e_keys Escape
  e2e_wait_for "ended with 0" 10
done

# A DOS directory on a drive letter without a mapping is on the current drive, at the root. Under
# two terminal types: while Update's NOT FOUND notice stands, row 24 names the Linux directory
# looked in and how to map the letter; Setup, saving such a directory, says on row 24 where
# Update will look, until a key. With the letter mapped, row 24 names the mapped directory only.
pane_row() { sed -n "$(($1 + 1))p" <<<"$pane"; }
for term in xterm-256color screen; do
  e2e_settings "$dir" N TM 'C:\NOSUCH'
  e2e_run "clear; TERM=$term '$binary'; echo \"ended with \$?\""
  e2e_wait_for "$menu" 10
  e2e_keys Enter
  e2e_wait_for " NOT FOUND " 10
  pane="$(e2e_capture)"
  grep -qF " ERROR FILE TM.USE ON C:\\NOSUCH\\ " <<<"$pane" || e2e_fail "TERM=$term: no notice"
  [[ "$(pane_row 24)" =~ ^\ +"Looked in /NOSUCH  (map C: with TALLIMAR_DRIVES=C=/path)"$ ]] ||
    e2e_fail "TERM=$term: row 24 under NOT FOUND: $(pane_row 24)"
  e2e_keys x
  e2e_wait_for "$menu" 10
  e2e_keys s
  e2e_wait_for "Are you using a color monitor?" 10
  e2e_keys n 1
  e2e_wait_for "Enter Drive and Subdirectory for TM.USE file:" 10
  e2e_keys Enter
  e2e_wait_for "Update will look in /NOSUCH  (map C: with TALLIMAR_DRIVES=C=/path)" 10
  pane="$(e2e_capture)"
  [[ "$(pane_row 24)" =~ ^\ +"Update will look in /NOSUCH  (map C: with TALLIMAR_DRIVES=C=/path)"$ ]] ||
    e2e_fail "TERM=$term: row 24 after Setup: $(pane_row 24)"
  e2e_keys x
  e2e_wait_for "Reset Monitor type, Comm. Program used, and Directory of Log file" 10
  e2e_keys Escape
  e2e_wait_for "ended with 0" 10
done
e2e_run "clear; TALLIMAR_DRIVES='C=$dir' '$binary'; echo \"ended with \$?\""
e2e_wait_for "$menu" 10
e2e_keys Enter
e2e_wait_for " NOT FOUND " 10
pane="$(e2e_capture)"
[[ "$(pane_row 24)" =~ ^\ +"Looked in $dir/NOSUCH"$ ]] ||
  e2e_fail "row 24 under NOT FOUND with C: mapped: $(pane_row 24)"
e2e_keys x
e2e_wait_for "$menu" 10
e2e_keys Escape
e2e_wait_for "ended with 0" 10
echo "log directory e2e: passed"
