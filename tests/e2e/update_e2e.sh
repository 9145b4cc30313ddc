#!/usr/bin/env bash
# Update in a real terminal: settings for Telemate with the log directory data/, the demo log
# there; Update from the main menu shows the echo lines from the second screen row on and
# "Press any key to continue...", a key brings the menu back, and afterwards the log carries its
# archive name, the transfer table holds the twelve transfers and the staging table is empty. A
# second Update over a damaged journal shows its notice and changes no file.
# Arguments: the tallimar binary, the source directory.
set -euo pipefail

binary="$1"
source_dir="$2"
source "$source_dir/tests/e2e/lib.sh"

dir="$(e2e_data_dir)"
mkdir "$dir/data"
cp "$source_dir/data/TM.USE" "$dir/data/TM.USE"
printf 'the archive of the run before\r\n' >"$dir/data/TM.OLD"

# The settings files as the first-run questions write them: monochrome, Telemate, and the log
# directory in its 40-character field.
e2e_settings "$dir" N TM "$dir/data"

# The record count of a DBF table: header bytes 4 to 7, little endian.
record_count() { od -An -tu4 -j4 -N4 "$1" | tr -d ' '; }

e2e_start "$dir"
e2e_run "'$binary'; echo \"ended with \$?\""
menu_message="Update Download/Upload Database  From TM.USE File"
e2e_wait_for "$menu_message" 10

e2e_keys Enter
e2e_wait_for "Press any key to continue..." 20
screen="$(e2e_capture)"
first="Harbor Lights BBS              09/02/91 19:03:48 Downloaded PKZ110.EXE"
last="The Lighthouse                 10/11/91 20:09:59 Downloaded VPIC46.ZIP"
[[ "$(sed -n 1p <<<"$screen")" =~ ^\ *$ ]] || e2e_fail "the first screen row is not blank"
[[ "$(sed -n 2p <<<"$screen")" == "$first"* ]] || e2e_fail "the first echo line is not on row 1"
[[ "$(sed -n 13p <<<"$screen")" == "$last"* ]] || e2e_fail "the twelfth echo line is not on row 12"
grep -qF "Northern Star BBS              09/03/91 21:29:13 Downloaded TDRAW461.ZIP" <<<"$screen" ||
  e2e_fail "an echo line is missing"
grep -qF "Cedar Hollow RBBS              09/02/91 19:36:44 Uploaded QUOTES.ARC" <<<"$screen" ||
  e2e_fail "an upload's echo line is missing"
[[ "$(sed -n 14p <<<"$screen")" == "12 transfers stored from TM.USE"* ]] ||
  e2e_fail "the count is not on the row after the last echo line"
[[ "$(sed -n 15p <<<"$screen")" == "Press any key to continue..."* ]] ||
  e2e_fail "the prompt is not on the row after the count"
# Every transfer is on disk before the key: the log is not archived yet.
[[ "$(record_count "$dir/FLDWN.SID")" == 12 ]] || e2e_fail "the transfers are not on disk at the prompt"
[[ -f "$dir/data/TM.USE" ]] || e2e_fail "the log was renamed before the key"
[[ ! -e "$dir/data/TM.OLD" ]] || e2e_fail "the old archive was not erased"

e2e_keys x
e2e_wait_for "$menu_message" 10
e2e_wait_gone "Press any key to continue..." 10
e2e_keys Escape
e2e_wait_for "ended with 0" 10

[[ -f "$dir/data/TM.OLD" ]] || e2e_fail "TM.OLD is missing"
[[ ! -e "$dir/data/TM.USE" ]] || e2e_fail "TM.USE is still there"
cmp -s "$source_dir/data/TM.USE" "$dir/data/TM.OLD" || e2e_fail "TM.OLD is not the imported log"
[[ "$(record_count "$dir/FLDWN.SID")" == 12 ]] || e2e_fail "the transfer table does not hold 12 records"
[[ "$(record_count "$dir/BBUPDTE.DBF")" == 0 ]] || e2e_fail "the staging table is not empty"
[[ ! -e "$dir/UPDATE.JNL" ]] || e2e_fail "the Update journal was left behind"

# A journal damaged from outside: Update says so, naming the file and what deleting it does, and
# changes no file.
cp "$source_dir/data/TM.USE" "$dir/data/TM.USE"
printf 'garbage\r\n' >"$dir/UPDATE.JNL"
files_sum() { (cd "$dir" && cat FLDWN.SID FLDWN.SIX BBUPDTE.DBF UPDATE.JNL data/TM.USE data/TM.OLD | cksum); }
before="$(files_sum)"
e2e_run "clear; '$binary'; echo \"second run ended with \$?\""
e2e_wait_for "$menu_message" 10
e2e_keys Enter
e2e_wait_for "ERROR FILE UPDATE.JNL IS DAMAGED: NOTHING STORED" 10
e2e_wait_for "DELETE IT TO STORE ALL OF TM.USE AGAIN" 2
e2e_wait_gone "UPDATE.JNL IS DAMAGED" 10  # the notice closes by itself
e2e_wait_for "$menu_message" 10
e2e_keys Escape
e2e_wait_for "second run ended with 0" 10
[[ "$(files_sum)" == "$before" ]] || e2e_fail "the run with a damaged journal changed files"
echo "update e2e: passed"
