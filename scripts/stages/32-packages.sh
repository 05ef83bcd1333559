# The Debian packages: built by scripts/package, checked by lintian (any
# error fails; warnings are listed), installed with apt-get, used (the tool
# on the examples, the C host built through pkg-config and find_package),
# then purged, after which nothing of them may be left.
set -euo pipefail
source scripts/lib.sh
need_groups lintian build || skip_stage "no lintian, pkg-config or build tools"
packages=(libcorvane1 libcorvane-dev corvane)

# Quiet unless it fails: the build's own messages go to stdout.
mkdir -p build
if ! scripts/package >"$PWD/build/package.log" 2>&1; then
  tail -n 60 build/package.log
  exit 1
fi
echo "== built: $(cd out/packages && echo *.deb)"
# Lintian notes that it runs as root; nothing else of it is left out.
lintian --fail-on error out/packages/*.deb 2>&1 | { grep -v "root privileges" || true; }
echo "== lintian: no errors"

# Every file the build installs is in one of the packages (manual pages and
# changelogs compressed there).
staged=$(mktemp -d)
work=$(mktemp -d)
# What installing the packages brought besides them (what they recommend),
# purged with them: the machine is left as it was found.
brought=()
purge() {
  DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900 purge -y -qq "${packages[@]}" "${brought[@]}" \
    >/dev/null 2>&1 || true
}
installed_packages() { dpkg-query -W -f='${db:Status-Abbrev} ${Package}\n' | awk '$1 == "ii" { print $2 }' | sort; }
trap 'purge; rm -rf "$staged" "$work"' EXIT
DESTDIR=$staged cmake --install build/package >/dev/null
installed=$(cd "$staged" && find . ! -type d | sed 's/\.gz$//' | sort)
packaged=$(for deb in out/packages/*.deb; do dpkg-deb -c "$deb"; done |
  awk '$1 !~ /^d/ {print $6}' | sed 's/\.gz$//' | sort)
if [ "$installed" != "$packaged" ]; then
  echo "the packages hold other files than the install:"
  diff <(echo "$installed") <(echo "$packaged") || true
  exit 1
fi

# The machine's /usr is shared: one run at a time installs, uses and purges.
exec 8>/run/lock/corvane-packages.lock
flock 8
purge
before=$(installed_packages)
# As a user's apt installs them: with what they recommend.
DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900 -o APT::Install-Recommends=true \
  install -y -qq ./out/packages/*.deb >/dev/null
mapfile -t brought < <(comm -13 <(echo "$before") <(installed_packages) | grep -vxF -f <(printf '%s\n' "${packages[@]}"))
echo "== installed: $(dpkg-query -W -f='${Package} ${Version}  ' "${packages[@]}")"

cp examples/chord.wav examples/pulse.wav "$work/"
/usr/bin/corvane --version | grep -q "1\.0\.0\.1"
(cd "$work" && /usr/bin/corvane write chord.wav pulse.wav tool-mix.wav)
cmake -S examples/host -B "$work/cmake" -G Ninja >/dev/null
cmake --build "$work/cmake" >/dev/null
# The package's folders are the system's: pkg-config drops them.
flags=$(pkg-config --cflags --libs corvane | xargs)
if [ "$flags" != "-lcorvane" ]; then
  echo "pkg-config --cflags --libs corvane gives '$flags', not just -lcorvane"
  exit 1
fi
# shellcheck disable=SC2086  # pkg-config gives several words
cc -std=c11 -Wall -Wextra -Werror examples/host/host.c -o "$work/pkgconfig-host" $flags
for host in cmake/host pkgconfig-host; do
  (cd "$work" && rm -f host-mix.wav && "./$host" >/dev/null && cmp host-mix.wav tool-mix.wav)
done
echo "== /usr/bin/corvane and the hosts built through find_package and pkg-config write the same mix"
# Installed with what the tool recommends, tab completes its commands as
# soon as bash-completion is asked for them.
# shellcheck disable=SC2016  # expanded by that bash
# (The loader ends with 124 when it loaded one: "complete again".)
bash -c 'source /usr/share/bash-completion/bash_completion && { _completion_loader corvane || true; } &&
  complete -p corvane' >/dev/null
echo "== bash-completion came with the tool and loads its completion"

# What each package held, to look for once they are purged.
held=$(dpkg -L "${packages[@]}" | sort -u)
purge
trap 'rm -rf "$staged" "$work"' EXIT
left=()
for path in $held; do
  [ -e "$path" ] || [ -L "$path" ] || continue
  # Directories other packages share (/usr/bin, /usr/share/doc) stay.
  [ -d "$path" ] && dpkg -S "$path" >/dev/null 2>&1 && continue
  left+=("$path")
done
if [ ${#left[@]} -gt 0 ] || ldconfig -p | grep -q libcorvane; then
  echo "left after purging: ${left[*]} $(ldconfig -p | grep libcorvane || true)"
  exit 1
fi
echo "== purged: nothing of the packages is left under /usr"
