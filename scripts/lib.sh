# Shared by the scripts: package checks and section headings.
# shellcheck shell=bash

# True when every Debian package named is installed; installs the missing
# ones when running as root. Otherwise names them and returns false, so the
# caller can skip what needs them.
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
      apt-get "${wait[@]}" update -qq && export CORVANE_APT_UPDATED=1
    fi
    DEBIAN_FRONTEND=noninteractive apt-get "${wait[@]}" install -y -qq --no-install-recommends \
      "${missing[@]}" >/dev/null && return 0
  fi
  echo "== missing Debian packages: ${missing[*]} (run as root to install them)"
  return 1
}

section() { echo; echo "==== $*"; }
