# Helpers for driving the real binary in a detached tmux session. Source this file, then:
#
#   e2e_start DIR             a shell in an 80 x 25 pane (TERM=xterm-256color) in DIR, on a tmux
#                             server of its own; cleanup runs on exit
#   e2e_run COMMAND...        types a command line into the pane's shell and presses Enter
#   e2e_keys KEY...           tmux send-keys: Escape, Enter, F1, C-c, "text", ...
#   e2e_capture               the pane's text, 25 lines
#   e2e_capture_sgr           the pane's text with tmux's escape sequences for its colours
#   e2e_resize COLS ROWS      resizes the pane's window
#   e2e_wait_for TEXT [SECS]  waits until the pane shows TEXT (fixed string); fails on timeout
#   e2e_wait_gone TEXT [SECS] waits until the pane no longer shows TEXT
#   e2e_wait_row ROW PREFIX [SECS]  waits until row ROW (from 0) begins with PREFIX
#   e2e_fail MESSAGE          prints the message and the pane, and fails the test
#   e2e_launch PIDFILE CMD    types a command line that writes the pid of the program it starts
#                             (CMD, a quoted program path with arguments) to PIDFILE
#   e2e_transfer_table TEMPLATE TABLE COUNT
#                             writes the transfer table TABLE with COUNT records, the header of
#                             the empty table TEMPLATE (FLDWN.DBF): record i (from 1) is a
#                             download of FILEi.ZIP on "Board i" (i in six digits), in key order
#
# Every function returns non-zero on failure; scripts run with `set -euo pipefail`.

E2E_SOCKET="tallimar-e2e-$$-${RANDOM}"
E2E_TARGET="e2e"
E2E_TMP=""

export LC_ALL=C.UTF-8

e2e_tmux() { tmux -u -L "$E2E_SOCKET" "$@"; }

e2e_cleanup() {
  tmux -L "$E2E_SOCKET" kill-server >/dev/null 2>&1 || true
  if [[ -n "$E2E_TMP" && -d "$E2E_TMP" ]]; then rm -rf "$E2E_TMP"; fi
}

# A temporary directory that goes away with the test.
e2e_tmpdir() {
  E2E_TMP="$(mktemp -d "${TMPDIR:-/tmp}/tallimar-e2e.XXXXXX")"
  echo "$E2E_TMP"
}

e2e_start() {
  local dir="$1"
  trap e2e_cleanup EXIT
  local conf="$dir/.tmux.conf"
  cat >"$conf" <<'CONF'
set -g default-terminal xterm-256color
set -g status off
set -g escape-time 0
set -g history-limit 0
CONF
  e2e_tmux -f "$conf" new-session -d -s "$E2E_TARGET" -x 80 -y 25 -c "$dir" \
    env -i PATH="$PATH" HOME="$dir" LC_ALL=C.UTF-8 TERM=xterm-256color PS1='$ ' \
    ${TALLIMAR_BELL:+TALLIMAR_BELL="$TALLIMAR_BELL"} bash --norc --noprofile
  e2e_wait_for '$' 10
}

e2e_run() {
  e2e_tmux send-keys -t "$E2E_TARGET" -l -- "$*"
  e2e_tmux send-keys -t "$E2E_TARGET" Enter
}

e2e_keys() { e2e_tmux send-keys -t "$E2E_TARGET" "$@"; }

e2e_capture() { e2e_tmux capture-pane -p -t "$E2E_TARGET"; }

e2e_capture_sgr() { e2e_tmux capture-pane -e -p -t "$E2E_TARGET"; }

e2e_resize() { e2e_tmux resize-window -t "$E2E_TARGET" -x "$1" -y "$2"; }

e2e_wait_for() {
  local text="$1" secs="${2:-10}"
  local end=$((SECONDS + secs))
  while ((SECONDS <= end)); do
    if e2e_capture | grep -qF -- "$text"; then return 0; fi
    sleep 0.1
  done
  e2e_fail "timed out after ${secs}s waiting for: $text"
}

e2e_wait_gone() {
  local text="$1" secs="${2:-10}"
  local end=$((SECONDS + secs))
  while ((SECONDS <= end)); do
    if ! e2e_capture | grep -qF -- "$text"; then return 0; fi
    sleep 0.1
  done
  e2e_fail "timed out after ${secs}s waiting for this to go: $text"
}

# Waits until row ROW (0-based) of the pane begins with PREFIX: a screen drawn in several frames
# is checked once its last part is there.
e2e_wait_row() {
  local row="$1" prefix="$2" secs="${3:-10}"
  local end=$((SECONDS + secs))
  while ((SECONDS <= end)); do
    if [[ "$(e2e_capture | sed -n "$((row + 1))p")" == "$prefix"* ]]; then return 0; fi
    sleep 0.1
  done
  e2e_fail "timed out after ${secs}s waiting for row $row to begin with: $prefix"
}

e2e_fail() {
  echo "FAIL: $*" >&2
  echo "---- pane ----" >&2
  e2e_capture >&2 || true
  echo "--------------" >&2
  return 1
}

e2e_launch() {
  local pidfile="$1"
  shift
  rm -f "$pidfile"
  # The shell writes its pid and then becomes the program, which keeps the pid.
  e2e_run "sh -c 'echo \$\$ >\"$pidfile\"; exec $*'; echo \"exit status \$?\""
}

e2e_transfer_table() {
  python3 - "$1" "$2" "$3" <<'PY'
import struct
import sys

template, table, count = sys.argv[1], sys.argv[2], int(sys.argv[3])
with open(template, "rb") as f:
    header = bytearray(f.read())
header_length, record_length = struct.unpack_from("<HH", header, 8)
header = header[:header_length]
struct.pack_into("<I", header, 4, count)
records = bytearray()
for i in range(1, count + 1):
    record = b" " + (b"Board %06d" % i).ljust(30) + (b"F%07d.ZIP" % i).ljust(12) + b"D"
    record += b"19910902" + b"19:31:02"
    assert len(record) == record_length
    records += record
with open(table, "wb") as f:
    f.write(bytes(header) + bytes(records) + b"\x1a")
PY
}
