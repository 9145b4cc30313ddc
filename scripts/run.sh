#!/usr/bin/env bash
# Builds Tallimar (release build in build/release), prepares its data directory and starts it
# there.
#
#   scripts/run.sh [DATA_DIR]
#
# DATA_DIR defaults to $TALLIMAR_HOME, else ${XDG_DATA_HOME:-$HOME/.local/share}/tallimar: a
# directory of its own, outside any checkout, so that the user's table never lands in the
# source tree. The supplied tables (data/*.DBF) are copied into it when it does not have them
# yet; a demo log from data/ is copied when neither it nor its archive (.OLD, left by an import)
# is there. Nothing already in DATA_DIR is overwritten. Before the program starts, the script
# says which directory it uses and what to type at the log-directory question for the demo log.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
default_dir="${XDG_DATA_HOME:-$HOME/.local/share}/tallimar"
data_dir="${1:-${TALLIMAR_HOME:-$default_dir}}"

bash "$root/scripts/setup.sh" --run
cmake -S "$root" -B "$root/build/release" -DCMAKE_BUILD_TYPE=Release -DTALLIMAR_TESTS=OFF >/dev/null
cmake --build "$root/build/release" --target tallimar -j "${TALLIMAR_JOBS:-8}"

mkdir -p "$data_dir"
data_dir="$(cd "$data_dir" && pwd)"
shopt -s nullglob nocaseglob
for file in "$root"/data/*.dbf; do
  name="$(basename "$file")"
  [[ -e "$data_dir/$name" ]] || cp "$file" "$data_dir/$name"
done
for file in "$root"/data/*.use "$root"/data/*.log; do
  name="$(basename "$file")"
  archive="${name%.*}.OLD"
  if [[ ! -e "$data_dir/$name" && ! -e "$data_dir/$archive" ]]; then
    cp "$file" "$data_dir/$name"
  fi
done
shopt -u nullglob nocaseglob

echo "run: data directory $data_dir"
echo "run: for the demo log, type $data_dir at the log-directory question (Setup asks it again)"
# Before the default moved out of the home directory, it was ~/tallimar.
old_dir="$HOME/tallimar"
if [[ $# -eq 0 && -z "${TALLIMAR_HOME:-}" && "$old_dir" != "$data_dir" && -e "$old_dir/FLDWN.SID" ]]; then
  echo "run: $old_dir holds a transfer table of an earlier run; to go on with it: scripts/run.sh $old_dir"
fi

cd "$data_dir"
exec "$root/build/release/tallimar"
