#!/usr/bin/env bash
# The installed program: `cmake --install` into a fresh prefix puts the program, the supplied
# tables, the demo logs and the manual page where a Linux user looks; a data directory made from
# the installed tables reaches the main menu.
# Arguments: the tallimar binary (in its build directory), the source directory.
set -euo pipefail

binary="$1"
source_dir="$2"
source "$source_dir/tests/e2e/lib.sh"

build_dir="$(dirname "$binary")"
tmp="$(e2e_tmpdir)"
prefix="$tmp/prefix"
cmake --install "$build_dir" --prefix "$prefix" >/dev/null

for file in bin/tallimar share/tallimar/FLDWN.DBF share/tallimar/BBUPDTE.DBF \
  share/tallimar/TM.USE share/tallimar/TELIX.USE share/tallimar/QMODEM.LOG \
  share/man/man1/tallimar.1; do
  [[ -f "$prefix/$file" ]] || e2e_fail "not installed: $file"
done
[[ -x "$prefix/bin/tallimar" ]] || e2e_fail "the installed program is not executable"
if find "$prefix" -name '*.py' | grep -q .; then e2e_fail "the table generator was installed"; fi
cmp -s "$prefix/share/tallimar/FLDWN.DBF" "$source_dir/data/FLDWN.DBF" ||
  e2e_fail "the installed template differs from the supplied one"
"$prefix/bin/tallimar" --version | grep -qE '^tallimar [0-9]+\.[0-9]+\.[0-9]+$' ||
  e2e_fail "--version does not print the version"
"$prefix/bin/tallimar" --help | grep -qF "Usage: tallimar" || e2e_fail "--help prints no usage"
# --help and the manual page name every environment variable the program reads.
help="$("$prefix/bin/tallimar" --help)"
for name in $(grep -rhoE '"TALLIMAR_[A-Z_]+"' "$source_dir/src" | tr -d '"' | sort -u) TERM; do
  grep -qw -- "$name" <<<"$help" || e2e_fail "--help does not name $name"
  grep -qw -- "$name" "$source_dir/doc/tallimar.1" || e2e_fail "the manual page does not name $name"
done
# The manual page is found under the prefix and renders (where man is installed).
if command -v man >/dev/null; then
  MANPATH="$prefix/share/man" man -P cat tallimar 2>/dev/null | grep -qF "SETUP.SIM" ||
    e2e_fail "man tallimar does not show the manual page"
fi

# A data directory of one's own, set up as the manual page says.
data="$tmp/data"
mkdir -p "$data"
cp "$prefix"/share/tallimar/*.DBF "$data/"
e2e_start "$data"
e2e_run "'$prefix/bin/tallimar'; echo \"ended with \$?\""
e2e_wait_for "Are you using a color monitor?" 10
e2e_keys Escape
e2e_wait_for "Select the Communications Program you Use" 10
e2e_keys 1
e2e_wait_for "Enter Drive and Subdirectory for TM.USE file:" 10
e2e_keys Enter
e2e_wait_for "Update Download/Upload Database  From TM.USE File" 10
e2e_keys Escape
e2e_wait_for "ended with 0" 10
[[ -f "$data/FLDWN.SID" && -f "$data/FLDWN.SIX" ]] || e2e_fail "no transfer table or index"
echo "install e2e: passed"
