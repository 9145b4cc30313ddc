#!/usr/bin/env bash
# Builds Tallimar (release build in build/release), prepares its data directory and starts it
# there.
#
#   scripts/run.sh [DATA_DIR]
#
# DATA_DIR defaults to $TALLIMAR_HOME, else $HOME/tallimar. The supplied tables (data/*.DBF) are
# copied into it when it does not have them yet; a demo log from data/ is copied when neither it
# nor its archive (.OLD, left by an import) is there. Nothing already in DATA_DIR is overwritten.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
data_dir="${1:-${TALLIMAR_HOME:-$HOME/tallimar}}"

bash "$root/scripts/setup.sh" --run
cmake -S "$root" -B "$root/build/release" -DCMAKE_BUILD_TYPE=Release -DTALLIMAR_TESTS=OFF >/dev/null
cmake --build "$root/build/release" --target tallimar -j "${TALLIMAR_JOBS:-8}"

mkdir -p "$data_dir"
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

cd "$data_dir"
exec "$root/build/release/tallimar"
