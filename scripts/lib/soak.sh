# What the soak scripts share: their optimised build of their own and their random seeds.
# Source this file, then:
#
#   soak_build TARGET   configures build/soak (RelWithDebInfo) and builds TARGET there with
#                       TALLIMAR_JOBS jobs (default 8); sets soak_dir to the build directory
#   soak_seed           prints a random seed, a whole number below 2^32
#
# soak_root is the source tree.

soak_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
soak_dir="$soak_root/build/soak"

soak_build() {
  cmake -S "$soak_root" -B "$soak_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$soak_dir" -j "${TALLIMAR_JOBS:-8}" --target "$1"
}

soak_seed() { od -An -N4 -tu4 /dev/urandom | tr -d ' '; }
