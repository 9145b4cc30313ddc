#!/usr/bin/env bash
# Installs the Debian packages Tallimar needs, when any is missing: apt-get as root, or through
# sudo where it exists. Does nothing when all are there. Exits non-zero when a package that is
# needed is still missing afterwards.
#
#   scripts/setup.sh          what building, running and testing need (the test command's set)
#   scripts/setup.sh --run    only what building and running the program need
set -euo pipefail

# Building and running.
required=(cmake g++ make pkg-config libncurses-dev libsqlite3-dev)
optional=()
if [[ "${1:-}" != "--run" ]]; then
  # The tests, the benchmarks and the interoperability checks with other DBF readers.
  required+=(libgtest-dev libgmock-dev libbenchmark-dev sqlite3 tmux python3 python3-dbfread
             python3-dbf)
  optional+=(clang libclang-rt-14-dev)  # only the fuzz targets use them
fi

installed() {
  [[ "$(dpkg-query -W -f='${Status}' "$1" 2>/dev/null)" == "install ok installed" ]]
}

missing_of() {
  local p
  for p in "$@"; do installed "$p" || echo "$p"; done
}

if ! command -v dpkg-query >/dev/null 2>&1; then
  echo "setup: this is not a Debian-based system; install these by hand:" >&2
  echo "  ${required[*]} ${optional[*]-}" >&2
  echo "setup: going on in case they are already there." >&2
  exit 0
fi

mapfile -t missing < <(missing_of "${required[@]}" ${optional[@]+"${optional[@]}"})
if ((${#missing[@]} == 0)); then exit 0; fi

# Only the packages named, not the ones they merely recommend (those would add hundreds of
# packages and a gigabyte for the test command's set).
apt=(apt-get install -y -q --no-install-recommends)
sudo=()
if [[ "$(id -u)" != 0 ]]; then
  # sudo asks for a password only where someone can type it.
  if command -v sudo >/dev/null 2>&1 && { [[ -t 0 ]] || sudo -n true 2>/dev/null; }; then
    sudo=(sudo)
  else
    echo "setup: cannot install ${missing[*]}: not root, and no sudo that can be used here" >&2
    echo "setup: as root, run:" >&2
    echo "  apt-get update && ${apt[*]} ${missing[*]}" >&2
  fi
fi

if [[ "$(id -u)" == 0 || ${#sudo[@]} -gt 0 ]]; then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  "${sudo[@]}" apt-get update -q || echo "setup: apt-get update failed" >&2
  if ! "${sudo[@]}" "${apt[@]}" "${missing[@]}"; then
    # One package this release does not have must not keep the others out.
    for p in "${missing[@]}"; do
      "${sudo[@]}" "${apt[@]}" "$p" || echo "setup: cannot install $p" >&2
    done
  fi
fi

mapfile -t still < <(missing_of "${required[@]}")
if ((${#still[@]} > 0)); then
  echo "setup: still missing, and needed: ${still[*]}" >&2
  echo "setup: to install them, run as root: apt-get update && ${apt[*]} ${still[*]}" >&2
  exit 1
fi
mapfile -t still < <(missing_of ${optional[@]+"${optional[@]}"})
if ((${#still[@]} > 0)); then
  echo "setup: not installed (only the fuzz targets need them): ${still[*]}" >&2
fi
exit 0
