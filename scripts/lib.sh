# Shared by the scripts: package checks, quiet steps, skipped stages and
# section headings.
# shellcheck shell=bash

corvane_scripts=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

# True when every Debian package named is installed; installs the missing
# ones when running as root (apt's output shown only if it fails).
# Otherwise names them and returns false, so the caller can skip what needs
# them.
need_packages() {
  local missing=()
  local package
  for package in "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
      missing+=("$package")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null; then
    echo "== installing ${missing[*]}"
    # Others may be installing at the same time: wait for their lock.
    local wait=(-o DPkg::Lock::Timeout=900)
    if [ -z "${CORVANE_APT_UPDATED:-}" ]; then
      quietly apt-get "${wait[@]}" update && export CORVANE_APT_UPDATED=1
    fi
    quietly env DEBIAN_FRONTEND=noninteractive apt-get "${wait[@]}" install -y --no-install-recommends \
      "${missing[@]}" && return 0
  fi
  echo "== missing Debian packages: ${missing[*]} (run as root to install them)"
  return 1
}

# The packages of the groups named in scripts/packages, one a line; fails
# on a group that is not there, so a misspelt name is no empty list.
packages_of() {
  local group line found
  for group in "$@"; do
    line=$(grep -E "^$group:" "$corvane_scripts/packages") || { echo "no package group '$group'" >&2; return 1; }
    found=${line#*:}
    # shellcheck disable=SC2086
    printf '%s\n' $found
  done | awk '!seen[$0]++'
}

# need_packages for the groups named in scripts/packages.
need_groups() {
  local packages
  packages=$(packages_of "$@") || return 1
  # shellcheck disable=SC2086
  need_packages $packages
}

# Runs a command with its output held back; shows it only if the command
# fails, and returns the command's status.
quietly() {
  local log status=0
  log=$(mktemp)
  "$@" >"$log" 2>&1 || status=$?
  [ $status -eq 0 ] || cat "$log"
  rm -f "$log"
  return $status
}

# Debian's default clang with its runtimes (sanitizers, libFuzzer) from the
# same version: sets clang_version, and clang_c and clang_cxx to that
# version's own compilers. False when they cannot be had.
need_clang() {
  need_groups clang || return 1
  clang_version=$(clang -dumpversion)
  clang_version=${clang_version%%.*}
  need_packages "clang-$clang_version" "libclang-rt-$clang_version-dev" || return 1
  clang_c=clang-$clang_version
  clang_cxx=clang++-$clang_version
}

# Ends a stage that cannot run here the way scripts/test counts as skipped.
skip_stage() {
  echo "== skipped: $*"
  exit 77
}

section() { echo; echo "==== $*"; }

# How many tests ctest runs at once. The suites wait far more than they
# compute (a sound played in real time, a sink waking, a signal's round
# trip): twice the jobs keeps the cores busy.
suite_jobs() { echo $((CORVANE_JOBS * 2)); }

# The g++ release tree the suite runs in, shared by every stage that needs a
# native program of it (the suite, memcheck, the heard table on PipeWire,
# the exhaustive check, the install, the native side of the cross builds):
# built once, each stage building only what it still lacks.
gxx_tree=build/ci-g++
configure_gxx_tree() {
  cmake -S . -B "$gxx_tree" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANE_WERROR=ON \
    -DCMAKE_CXX_COMPILER=g++ >/dev/null
}

# RelWithDebInfo less the debug information, for trees nothing debugs (the
# cross builds, the clang suite): it is a third of their compile time.
without_debug_info=(-DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG")

# The checks that take minutes per core under an emulator run a sample there
# that grows with the jobs: every sample_every-th case from sample_start,
# all of them from 16 jobs on, starting from another case each day.
sample_every=$(( ${CORVANE_JOBS:-1} >= 16 ? 1 : 16 / ${CORVANE_JOBS:-1} ))
sample_start=$(( 10#$(date +%j) % sample_every ))

# Lets aarch64 programs (an arm64 Debian root's) run on this machine under
# qemu through binfmt_misc until the calling script ends. The entry is
# registered if it is missing, and removed again by the last script using
# it once one of them registered it, so the machine is left as it was
# found. Its F flag opens the emulator once, when registered, so programs
# inside a root find it though it is not there.
use_aarch64_binfmt() {
  local binfmt=/proc/sys/fs/binfmt_misc
  local registered=/run/lock/corvane-binfmt-aarch64.registered
  [ "$(uname -m)" != aarch64 ] || return 0
  need_packages qemu-user-static || return 1
  [ -f "$binfmt/register" ] || mount -t binfmt_misc binfmt_misc "$binfmt" || return 1
  # Held shared while in use: only the last one out gets it alone.
  exec 7>/run/lock/corvane-binfmt-aarch64.lock
  flock -s 7
  if [ ! -f "$binfmt/qemu-aarch64" ]; then
    # Another script may register it at the same moment.
    cat /usr/lib/binfmt.d/qemu-aarch64.conf >"$binfmt/register" 2>/dev/null || [ -f "$binfmt/qemu-aarch64" ] || return 1
    touch "$registered"
  fi
  trap 'if flock -x -n 7 && [ -f '"$registered"' ]; then
    [ ! -f '"$binfmt"'/qemu-aarch64 ] || echo -1 >'"$binfmt"'/qemu-aarch64
    rm -f '"$registered"'
  fi' EXIT
}
