#!/usr/bin/env bash
# The command line's batch commands, run as scripts and cron run them: no terminal (standard
# input /dev/null, standard output a file or a pipe, TERM unset). Each command's main path, its
# errors and each exit status; the CSV and JSON Lines parsed back and compared with the table.
# Arguments: the tallimar binary, the source directory.
set -euo pipefail

binary="$1"
source_dir="$2"
source "$source_dir/tests/e2e/lib.sh"
tables="$source_dir/tests/e2e/batch_tables.py"

out="$(e2e_tmpdir)"
# Runs the binary without a terminal: `t DIR ARGS...`; stdout in $out/stdout, stderr in
# $out/stderr, the exit status in $rc.
t() {
  local dir="$1"
  shift
  rc=0
  (cd "$dir" && env -u TERM "$binary" "$@" </dev/null >"$out/stdout" 2>"$out/stderr") || rc=$?
  if grep -q $'\a' "$out/stdout" "$out/stderr"; then fail "a bell byte in the output of $*"; fi
}
fail() {
  echo "batch e2e: $1" >&2
  echo "--- stdout:" >&2
  head -c 2000 "$out/stdout" >&2 || true
  echo "--- stderr:" >&2
  cat "$out/stderr" >&2 || true
  exit 1
}
expect_rc() { [[ "$rc" == "$1" ]] || fail "$2: exit status $rc, not $1"; }
expect_err() { grep -qF -- "$1" "$out/stderr" || fail "standard error does not say \"$1\""; }
one_line_err() {
  [[ "$(wc -l <"$out/stderr")" == "$1" ]] || fail "$2: standard error is not $1 line(s)"
}

# --help, --version, usage errors (2): one line and a hint, nothing on standard output.
dir="$(e2e_data_dir)"
t "$dir" --help
expect_rc 0 --help
for word in "setup --program" "export [--format=csv|jsonl]" "purge --from=DATE" "Exit status" \
            "3  the tables are in use" "4  not set up" "5  the update journal"; do
  grep -qF -- "$word" "$out/stdout" || fail "--help does not mention \"$word\""
done
t "$dir" --version
expect_rc 0 --version
grep -q "^tallimar [0-9]" "$out/stdout" || fail "--version"
while IFS='|' read -r args message; do
  # shellcheck disable=SC2086
  t "$dir" $args
  expect_rc 2 "$args"
  expect_err "$message"
  expect_err "Try 'tallimar --help'"
  one_line_err 2 "$args"
  [[ ! -s "$out/stdout" ]] || fail "$args: something on standard output"
done <<'CASES'
frobnicate|unknown command "frobnicate"
--bogus export|unknown option "--bogus"
export --format=xml|unknown format "xml" for export
summary --format=jsonl --yes|unknown option "--yes" for summary
export --from=13/01/91|--from: "13/01/91" is not a date
export --to=1991-02-30|--to: "1991-02-30" is not a date
export --direction=X|--direction: "X" is neither U nor D
purge --from=1991-01-01|purge needs --from and --to
setup --program=procomm --log-dir=/tmp|--program: "procomm" is not telemate, telix or qmodem
setup --program=telix|setup needs --program and --log-dir
list extra|unexpected argument "extra" for list
export -o|option -o needs a value
-C|option -C needs a value
CASES
[[ "$(ls "$dir")" == "$(printf 'BBUPDTE.DBF\nFLDWN.DBF')" ]] || fail "a usage error changed files"

# Not set up (4): every command but setup, without changing a file.
for cmd in update export summary list reindex "purge --from=1990-01-01 --to=1999-12-31"; do
  # shellcheck disable=SC2086
  t "$dir" $cmd
  expect_rc 4 "$cmd without settings"
  expect_err "not set up"
  one_line_err 1 "$cmd without settings"
done
[[ "$(ls "$dir")" == "$(printf 'BBUPDTE.DBF\nFLDWN.DBF')" ]] || fail "not set up, yet files changed"
t "$dir" -C /nonexistent/dir export
expect_rc 1 "-C to a missing directory"
expect_err "/nonexistent/dir: No such file or directory"

# setup writes both settings files, which the screen program reads; a directory longer than
# the setting holds is a usage error.
cp "$E2E_DATA/TELIX.USE" "$dir/"
t "$dir" setup --program=telix "--log-dir=$dir" --mono
expect_rc 0 setup
grep -q 'ZTX L .T.' "$dir/SETUP.SIM" || fail "SETUP.SIM does not choose Telix"
grep -q 'ZCLR C "N"' "$dir/SETUP.SIM" || fail "SETUP.SIM is not monochrome"
grep -qF "XZDRV C \"$dir" "$dir/MDRV.SIM" || fail "MDRV.SIM does not name the directory"
t "$dir" setup --program=telix "--log-dir=/$(printf 'x%.0s' {1..40})"
expect_rc 2 "a log directory of 41 characters"
grep -qF "XZDRV C \"$dir" "$dir/MDRV.SIM" || fail "a refused setup changed MDRV.SIM"

# update: the demo log stored, the log archived; the count, the log and the archive named.
t "$dir" update
expect_rc 0 update
expect_err "9 transfers stored from $dir/TELIX.USE, renamed TELIX.OLD"
one_line_err 1 update
[[ -f "$dir/TELIX.OLD" && ! -e "$dir/TELIX.USE" ]] || fail "the log was not archived"
grep -q '%' "$out/stderr" && fail "progress on a standard error that is no terminal"
# Again: no log, which is no failure; -q says nothing.
t "$dir" update
expect_rc 0 "update without a log"
expect_err "$dir/TELIX.USE: no log to import"
t "$dir" -q update
expect_rc 0 "update -q without a log"
[[ ! -s "$out/stderr" ]] || fail "update -q wrote to standard error"
# A log directory on a drive letter that names no directory is on the current drive, at the
# root: setup and an update that finds no log there say where that is and how to map the letter.
t "$dir" setup --program=telix '--log-dir=C:\NOSUCH' --mono
expect_rc 0 "setup on an unmapped drive"
expect_err "MDRV.SIM; Update will look in /NOSUCH (map C: with TALLIMAR_DRIVES=C=/path)"
t "$dir" update
expect_rc 0 "update from an unmapped drive"
expect_err "tallimar: /NOSUCH/TELIX.USE: no log to import (nothing changed; map C: with TALLIMAR_DRIVES=C=/path)"
one_line_err 1 "update from an unmapped drive"
TALLIMAR_DRIVES="C=$dir" t "$dir" update
expect_rc 0 "update from a mapped drive"
expect_err "tallimar: $dir/NOSUCH/TELIX.USE: no log to import (nothing changed)"
t "$dir" setup --program=telix "--log-dir=$dir" --mono
expect_rc 0 setup
grep -q "Update will look in" "$out/stderr" && fail "setup on a Linux path told of a drive"
# A log that cannot be read (a directory of its name): 1, nothing changed.
mkdir "$dir/TELIX.USE"
cp "$dir/FLDWN.SID" "$out/table.before"
t "$dir" update
expect_rc 1 "update of a log that is a directory"
expect_err "TELIX.USE: cannot be read"
cmp -s "$dir/FLDWN.SID" "$out/table.before" || fail "an unreadable log changed the table"
rmdir "$dir/TELIX.USE"
# A damaged journal (5): nothing stored, nothing changed.
cp "$E2E_DATA/TELIX.USE" "$dir/"
printf 'not a journal' >"$dir/UPDATE.JNL"
t "$dir" update
expect_rc 5 "update with a damaged journal"
expect_err "UPDATE.JNL: damaged: nothing stored"
cmp -s "$dir/FLDWN.SID" "$out/table.before" || fail "a damaged journal let the table change"
[[ -f "$dir/TELIX.USE" ]] || fail "a damaged journal let the log be archived"
rm "$dir/UPDATE.JNL" "$dir/TELIX.USE"

# The awkward table: export as CSV and as JSON Lines, parsed back and compared with the table.
tab="$(e2e_data_dir)"
python3 "$tables" write "$tab/FLDWN.DBF" "$tab/FLDWN.SID"
e2e_settings "$tab" N TX "$tab"
t "$tab" export
expect_rc 0 export
python3 "$tables" check-csv "$tab/FLDWN.SID" "$out/stdout" || fail "the CSV is not the table"
[[ -f "$tab/FLDWN.SIX" ]] || fail "export did not build the missing index"
t "$tab" export --format=jsonl
expect_rc 0 "export --format=jsonl"
python3 "$tables" check-jsonl "$tab/FLDWN.SID" "$out/stdout" || fail "the JSON Lines are not the table"
# Standard output a pipe.
(cd "$tab" && env -u TERM "$binary" export </dev/null 2>/dev/null | cat >"$out/piped") ||
  fail "export into a pipe"
t "$tab" export
cmp -s "$out/piped" "$out/stdout" || fail "export into a pipe differs from export into a file"

# Filters.
while IFS='|' read -r args want; do
  eval "t \"\$tab\" export --format=jsonl $args"
  expect_rc 0 "export $args"
  got="$(python3 -c 'import json,sys; print(",".join(json.loads(l)["file"] for l in sys.stdin))' <"$out/stdout")"
  [[ "$got" == "$want" ]] || fail "export $args gave $got, not $want"
done <<'CASES'
--board='abc bbs'|SAY"HI".TXT,A,B.ZIP
--board=ABC|CR♪LF◙.TXT
--board='gone fishing bbs' --direction=U|GAME2.ZIP
--from=1991-07-04 --to=12/31/91|SAY"HI".TXT,GAME1.ZIP,GAME2.ZIP
--to=1990-01-01|CR♪LF◙.TXT,X.Y
--board=abc --from=1990-01-01|
--direction=U|A,B.ZIP,ßETA.ARJ,GAME2.ZIP
CASES

# summary: per board, then the total.
t "$tab" summary --format=csv
expect_rc 0 "summary --format=csv"
grep -q $'^ABC BBS,1,1,2,1991-12-31,1992-01-01\r$' "$out/stdout" || fail "summary: ABC BBS (its first spelling in key order)"
grep -q $'^,3,5,8,1990-01-01,2003-03-15\r$' "$out/stdout" || fail "summary: the total row"
t "$tab" summary
expect_rc 0 summary
grep -q '^Total  *3  *5  *8  1990-01-01  2003-03-15$' "$out/stdout" || fail "summary: text total"
t "$tab" summary --format=jsonl --board="night, owl"
grep -qF '{"board":"Night, Owl","uploads":0,"downloads":1,"total":1,"first":"1990-01-01","last":"1990-01-01"}' \
  "$out/stdout" || fail "summary --format=jsonl"

# -o FILE: made whole, never over a file without --force, never over the program's own files.
t "$tab" export -o "$out/transfers.csv"
expect_rc 0 "export -o"
[[ ! -s "$out/stdout" ]] || fail "export -o wrote to standard output"
python3 "$tables" check-csv "$tab/FLDWN.SID" "$out/transfers.csv" || fail "the CSV file"
t "$tab" export --format=jsonl -o "$out/transfers.csv"
expect_rc 1 "export -o over a file"
expect_err "$out/transfers.csv: already exists (--force replaces it)"
python3 "$tables" check-csv "$tab/FLDWN.SID" "$out/transfers.csv" || fail "a refused -o changed the file"
t "$tab" export --format=jsonl --force -o "$out/transfers.csv"
expect_rc 0 "export -o --force"
python3 "$tables" check-jsonl "$tab/FLDWN.SID" "$out/transfers.csv" || fail "--force did not replace"
cp "$tab/FLDWN.SID" "$out/table.before"
for own in FLDWN.SID fldwn.six SETUP.SIM UPDATE.JNL "$tab/BBUPDTE.DBF" telix.use TELIX.OLD; do
  t "$tab" export --force -o "$own"
  expect_rc 1 "export -o $own"
  expect_err "is Tallimar's own file"
done
cmp -s "$tab/FLDWN.SID" "$out/table.before" || fail "export -o over the table changed it"
t "$tab" export -o "$out/no/such/dir/x.csv"
expect_rc 1 "export -o into a missing directory"
t "$tab" export --force -o /dev/null
expect_rc 1 "export -o over a device"
expect_err "not a regular file"
ls -a "$out" "$tab" | grep -q '\.tmp' && fail "a temporary file was left behind"

# list: the listing's bytes, as List writes them to a report file.
t "$tab" list -o "$out/report"
expect_rc 0 list
head -c 11 "$out/report" | cmp -s - <(printf '\r\nPAGE 1\r\n\r') || fail "list does not begin as the report does"
tail -c 4 "$out/report" | cmp -s - <(printf '\r\n\f\x1a') || fail "list does not end as the report does"
grep -qa $'^                                07/04/91 10:05:00 GAME2.ZIP   \r$' "$out/report" ||
  fail "list: an upload line"

# purge: without --yes it only says what it would remove; with it, the range goes.
t "$tab" purge --from=01/01/90 --to=1991-12-31
expect_rc 0 "purge without --yes"
grep -qF "purge would remove 4 transfers of 8 dated 1990-01-01 to 1991-12-31" "$out/stdout" ||
  fail "purge without --yes does not say what it would remove"
cmp -s "$tab/FLDWN.SID" "$out/table.before" || fail "purge without --yes changed the table"
t "$tab" purge --from=01/01/90 --to=1991-12-31 --yes
expect_rc 0 "purge --yes"
expect_err "removed 4 transfers dated 1990-01-01 to 1991-12-31 from FLDWN.SID, 4 transfers left"
t "$tab" export --format=jsonl
got="$(python3 -c 'import json,sys; print(",".join(json.loads(l)["file"] for l in sys.stdin))' <"$out/stdout")"
[[ "$got" == "CR♪LF◙.TXT,A,B.ZIP,BELL•.ZIP,ßETA.ARJ" ]] || fail "after the purge: $got"

# reindex builds a missing or damaged index again.
printf 'garbage' >"$tab/FLDWN.SIX"
t "$tab" export
expect_rc 1 "export over a damaged index"
expect_err "index file corrupted"
t "$tab" reindex
expect_rc 0 reindex
expect_err "index FLDWN.SIX built over 4 records"
t "$tab" export
expect_rc 0 "export after reindex"

# A table another program holds (3), at once; a missing template (1).
python3 - "$tab/FLDWN.SID" "$out/locked" <<'PY' &
import fcntl, os, sys, time
fd = os.open(sys.argv[1], os.O_RDWR)
fcntl.flock(fd, fcntl.LOCK_EX)
open(sys.argv[2], "w").close()
time.sleep(30)
PY
holder=$!
for _ in {1..100}; do [[ -e "$out/locked" ]] && break; sleep 0.05; done
for cmd in update export summary list reindex "purge --from=1990-01-01 --to=1999-12-31 --yes"; do
  start=$SECONDS
  # shellcheck disable=SC2086
  t "$tab" $cmd
  expect_rc 3 "$cmd while another program holds the table"
  expect_err "FLDWN.SID: in use by another Tallimar"
  ((SECONDS - start <= 2)) || fail "$cmd waited for the table"
done
kill "$holder"
wait "$holder" 2>/dev/null || true
rm "$tab/FLDWN.SID" "$tab/FLDWN.SIX" "$tab/FLDWN.DBF"
t "$tab" export
expect_rc 1 "export without the template"
expect_err "FLDWN.DBF: open error (DOS error 2, file not found)"
one_line_err 1 "export without the template"
echo "batch e2e: passed"
