#!/usr/bin/env bash
# What the program draws is on the terminal while it works: the progress boxes of start-up's
# index build (" CREATING INDEX ") and of ReIndex (" REINDEXING DATABASE ") appear while a table
# of 300,000 transfers is indexed (about a second each), and a failure's message on row 0 reaches
# the terminal before the alarm's first bell.
# Arguments: the tallimar binary, the source directory.
set -euo pipefail

binary="$1"
source_dir="$2"
source "$source_dir/tests/e2e/lib.sh"

dir="$(e2e_tmpdir)"
mkdir "$dir/big" "$dir/failing"
cp "$source_dir/data/FLDWN.DBF" "$source_dir/data/BBUPDTE.DBF" "$dir/big/"
cp "$source_dir/data/BBUPDTE.DBF" "$dir/failing/"
for d in big failing; do
  e2e_settings "$dir/$d" N TM .
done
records=300000
e2e_transfer_table "$dir/big/FLDWN.DBF" "$dir/big/FLDWN.SID" "$records"

e2e_start "$dir"
menu="Update Download/Upload Database  From TM.USE File"

# No index yet: start-up builds it under its progress box, then the menu comes.
e2e_run "cd big; '$binary'; echo \"ended with \$?\""
e2e_wait_for " CREATING INDEX " 10
e2e_capture | grep -qF "$menu" && e2e_fail "the menu is up while the index is built"
e2e_wait_for "$menu" 60
[[ -f "$dir/big/FLDWN.SIX" ]] || e2e_fail "no index after start-up"

# ReIndex: its box stays on the terminal while the index is rebuilt.
e2e_keys r
e2e_wait_for " REINDEXING DATABASE " 10
e2e_wait_gone " REINDEXING DATABASE " 60
e2e_wait_for "ReIndex Download/Upload Database" 10  # the menu, ReIndex highlighted
e2e_keys Escape
e2e_wait_for "ended with 0" 10

# A failure: the transfer table and its template are missing. Everything the program sends to
# the terminal is recorded; the message must come before the first bell of the alarm.
stream="$dir/stream"
: >"$stream"
e2e_tmux pipe-pane -t "$E2E_TARGET" -o "cat >>'$stream'"
e2e_run "clear; cd ../failing; TALLIMAR_BELL=on '$binary'; echo \"ended with \$?\""
e2e_wait_for "open error FLDWN.DBF (2)" 10
# The alarm's twenty tones take about two seconds; wait for their bells to be written.
end=$((SECONDS + 10))
while (($(tr -cd '\a' <"$stream" | wc -c) < 20)); do
  ((SECONDS <= end)) || e2e_fail "the alarm did not ring twenty times"
  sleep 0.1
done
e2e_tmux pipe-pane -t "$E2E_TARGET"
order="$(python3 - "$stream" <<'PY'
import sys

data = open(sys.argv[1], "rb").read()
message = data.find(b"open error FLDWN.DBF")
bell = data.find(b"\a")
print("message-first" if 0 <= message < bell else "message at %d, first bell at %d" % (message, bell))
PY
)"
[[ "$order" == message-first ]] || e2e_fail "the message is not on the terminal before the alarm: $order"
e2e_keys n
e2e_wait_for "ended with 1" 10
echo "progress e2e: passed"
