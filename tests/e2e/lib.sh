# Helpers for driving the real binary in a detached tmux session. Source this file, then:
#
#   e2e_tmpdir                a temporary directory that goes away when the test ends
#   e2e_data_dir [FILE...]    a temporary directory holding the empty tables FLDWN.DBF and
#                             BBUPDTE.DBF of data/ and the further files of data/ named
#   e2e_settings DIR COLOUR PROGRAM [LOGS]
#                             writes DIR/SETUP.SIM as the first-run questions do: COLOUR Y or N,
#                             PROGRAM TM, TX or Q; with LOGS also DIR/MDRV.SIM, the log
#                             directory LOGS in its 40-character field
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
#   e2e_update_from_menu      at the main menu with Update on TM.USE highlighted: Enter runs it,
#                             a key after "Press any key to continue..." brings the menu back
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
E2E_DATA="$(cd "$(dirname "${BASH_SOURCE[0]}")/../../data" && pwd)"
# The temporary directories of this test carry its shell's process id in their names: e2e_tmpdir
# runs in a command substitution, which cannot hand a variable back, and $$ is the same there.
E2E_TMP_PREFIX="${TMPDIR:-/tmp}/tallimar-e2e.$$."

export LC_ALL=C.UTF-8

e2e_tmux() { tmux -u -L "$E2E_SOCKET" "$@"; }

e2e_cleanup() {
  tmux -L "$E2E_SOCKET" kill-server >/dev/null 2>&1 || true
  # The pane's shell may still write its history into its home, the test's directory, while it
  # ends; once the directory is gone nothing can write into it again.
  for _ in {1..50}; do
    rm -rf "$E2E_TMP_PREFIX"* 2>/dev/null && return 0
    sleep 0.1
  done
  rm -rf "$E2E_TMP_PREFIX"*
}
trap e2e_cleanup EXIT

e2e_tmpdir() { mktemp -d "${E2E_TMP_PREFIX}XXXXXX"; }

e2e_data_dir() {
  local dir file
  dir="$(e2e_tmpdir)"
  for file in FLDWN.DBF BBUPDTE.DBF "$@"; do cp "$E2E_DATA/$file" "$dir/"; done
  echo "$dir"
}

e2e_settings() {
  local dir="$1" colour="$2" program="$3" tm=.F. tx=.F. q=.F.
  case "$program" in
    TM) tm=.T. ;;
    TX) tx=.T. ;;
    Q) q=.T. ;;
    *) echo "e2e_settings: no program $program (TM, TX or Q)" >&2; return 1 ;;
  esac
  printf 'TALLIMAR SETTINGS 1\nZCLR C "%s"\nZQ L %s\nZTM L %s\nZTX L %s\nEND 4\n' \
    "$colour" "$q" "$tm" "$tx" >"$dir/SETUP.SIM"
  if (($# > 3)); then
    local logs="$4"
    ((${#logs} <= 40)) || { echo "e2e_settings: $logs is longer than 40 characters" >&2; return 1; }
    # A backslash is written doubled in a settings file.
    logs="$(printf '%-40s' "$logs")"
    printf 'TALLIMAR SETTINGS 1\nXZDRV C "%s"\nEND 1\n' "${logs//\\/\\\\}" >"$dir/MDRV.SIM"
  fi
}

e2e_start() {
  local dir="$1"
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

e2e_update_from_menu() {
  local menu="Update Download/Upload Database  From TM.USE File"
  e2e_wait_for "$menu" 10
  e2e_keys Enter
  e2e_wait_for "Press any key to continue..." 20
  e2e_keys Enter
  e2e_wait_for "$menu" 10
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
