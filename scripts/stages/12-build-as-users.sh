# The library built the ways its users build it, in a private mount
# namespace where scdoc, and later GoogleTest, are covered over (an empty
# file or folder bind-mounted on each), so neither can be found:
# - a plain configure, and a build without the tests: the manual page is
#   said to be skipped;
# - a parent project that takes the library with add_subdirectory, with
#   GoogleTest hidden too, and links a host that writes the tool's mix;
# - installs with an absolute library folder, an absolute include folder,
#   both and neither: pkg-config and find_package give the folders the files
#   went to, and a host built through each writes the tool's mix;
# - scripts/run-example in a clean copy of the sources: a few lines of
#   progress and the same mix; not run as root, without the build tools, it
#   names them and stops.
set -euo pipefail
source scripts/lib.sh

if [ -z "${CORVANE_HIDING:-}" ]; then
  # Installed, so that hiding them means something.
  need_groups build manual tests tests-sources ||
    skip_stage "the build tools cannot be installed"
  [ "$(id -u)" -eq 0 ] || skip_stage "private mount namespaces and another user need root"
  namespace=(unshare --mount)
  "${namespace[@]}" true 2>/dev/null || skip_stage "no private mount namespace here (unshare --mount)"
  # What covers the hidden paths, made and removed outside the namespace,
  # where nothing is mounted from it.
  covers=$(mktemp -d)
  mkdir "$covers/empty-folder"
  : >"$covers/empty-file"
  status=0
  CORVANE_HIDING=$covers "${namespace[@]}" bash "$0" || status=$?
  rm -rf "$covers"
  exit $status
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# hide PATH...: covers each path that exists, so that it looks empty or
# unusable (a file neither runs nor holds anything).
hide() {
  local path
  for path in "$@"; do
    [ -e "$path" ] || continue  # under a folder hidden already
    if [ -d "$path" ]; then
      mount --bind "$CORVANE_HIDING/empty-folder" "$path"
    else
      mount --bind "$CORVANE_HIDING/empty-file" "$path"
    fi
  done
}
# expect TEXT LOG: the log holds the line, or the stage fails showing it.
expect() {
  grep -qF -- "$1" "$2" && return 0
  cat "$2"
  echo "expected \"$1\" in the output above"
  return 1
}
configure() { cmake -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANE_WERROR=ON "$@"; }

mapfile -t scdoc < <(type -ap scdoc)
hide "${scdoc[@]}"
if scdoc </dev/null >/dev/null 2>&1; then echo "scdoc is not hidden"; exit 1; fi

# A plain configure, tests and all, and a build of the library and the tool.
for tree in plain library; do
  options=()
  [ $tree = plain ] || options=(-DCORVANE_TESTS=OFF)
  configure -S . -B "$work/$tree" "${options[@]}" >"$work/$tree.log" 2>&1 || { cat "$work/$tree.log"; exit 1; }
  expect "the manual page corvane(1) is skipped" "$work/$tree.log"
done
quietly cmake --build "$work/library" -j "$CORVANE_JOBS"
tool=$work/library/tools/corvane/corvane
cp examples/chord.wav examples/pulse.wav "$work/"
(cd "$work" && "$tool" write chord.wav pulse.wav tool-mix.wav)
echo "== configured and built with scdoc hidden; configure said the page is skipped"

# GoogleTest's headers, sources and CMake files.
mapfile -t googletest < <(packages_of tests tests-sources | xargs dpkg -L |
  grep -E '/(gtest|gmock|GTest|googletest)$' | sort -u)
hide "${googletest[@]}"
if [ -e /usr/include/gtest/gtest.h ] || [ -e /usr/src/googletest/CMakeLists.txt ]; then
  echo "GoogleTest is not hidden"
  exit 1
fi
# At the top, a missing GoogleTest says what to do.
if configure -S . -B "$work/no-googletest" >"$work/no-googletest.log" 2>&1; then
  echo "configured with the tests and without GoogleTest"
  exit 1
fi
expect "-DCORVANE_TESTS=OFF" "$work/no-googletest.log"

parent=$work/parent
quietly configure -S tests/as_subproject -B "$parent" -DCORVANE_SOURCE="$PWD"
quietly cmake --build "$parent" -j "$CORVANE_JOBS" --target host
(cd "$work" && rm -f host-mix.wav && "$parent/host" >/dev/null && cmp host-mix.wav tool-mix.wav)
echo "== a parent project took the library with add_subdirectory, without GoogleTest and scdoc;" \
  "its host wrote the tool's mix"

# Installs with each mix of absolute and relative folders (relative ones
# are under the prefix, $work/NAME/prefix); the first is a prefix with its
# library folder given in full, as /opt/corv with /opt/corv/lib64. The
# relative install is moved afterwards: it must still find itself.
cases=(
  "absolute-libdir $work/absolute-libdir/prefix/lib64 include"
  "absolute-includedir lib $work/headers/include"
  "both-absolute $work/libraries/lib $work/headers-too/include"
  "both-relative lib/multiarch include/corvane"
)
for entry in "${cases[@]}"; do
  read -r name libdir includedir <<<"$entry"
  prefix=$work/$name/prefix
  quietly cmake -S . -B "$work/library" -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DCMAKE_INSTALL_LIBDIR="$libdir" -DCMAKE_INSTALL_INCLUDEDIR="$includedir"
  quietly cmake --install "$work/library"
  if [ "$name" = both-relative ]; then
    mv "$prefix" "$work/$name/moved"
    prefix=$work/$name/moved
  fi
  [[ $libdir == /* ]] || libdir=$prefix/$libdir
  [[ $includedir == /* ]] || includedir=$prefix/$includedir

  export PKG_CONFIG_PATH=$libdir/pkgconfig
  for folder in libdir includedir; do
    said=$(pkg-config --variable="$folder" corvane)
    if [ "$(realpath -m "$said")" != "$(realpath "${!folder}")" ]; then
      echo "$name: pkg-config's $folder is $said, the files are in ${!folder}"
      cat "$libdir/pkgconfig/corvane.pc"
      exit 1
    fi
  done
  hosts=$work/$name/hosts
  mkdir -p "$hosts"
  # shellcheck disable=SC2046  # pkg-config gives several words
  cc -std=c11 -Wall -Wextra -Werror examples/host/host.c -o "$hosts/pkgconfig-host" \
    $(pkg-config --cflags --libs corvane)
  quietly cmake -S examples/host -B "$hosts/cmake" -G Ninja -DCorvane_DIR="$libdir/cmake/Corvane"
  quietly cmake --build "$hosts/cmake"
  for host in pkgconfig-host cmake/host; do
    (cd "$work" && rm -f host-mix.wav && LD_LIBRARY_PATH=$libdir "$hosts/$host" >/dev/null &&
      cmp host-mix.wav tool-mix.wav)
  done
  echo "== $name (lib: ${libdir#"$work"/}, include: ${includedir#"$work"/}): pkg-config and" \
    "find_package found both; their hosts wrote the tool's mix"
done
unset PKG_CONFIG_PATH

# run-example as a new user runs it: in a copy of the sources with no build
# (and with scdoc and GoogleTest still hidden, which it does not need).
copy=$work/copy
mkdir "$copy"
git ls-files -z --cached --others --exclude-standard | tar -c --null -T - | tar -x -C "$copy"
chmod -R a+rX "$work"

# Not root, on a machine whose packages do not include the build tools (as
# dpkg's database tells it, in a namespace of its own): it names them and
# stops.
awk -v RS= -v ORS='\n\n' '!($1 == "Package:" && $2 ~ /^(cmake|ninja-build|g\+\+)$/)' \
  /var/lib/dpkg/status >"$work/dpkg-status"
status=0
unshare --mount sh -c 'mount --bind "$1" /var/lib/dpkg/status &&
  exec setpriv --reuid=nobody --regid=nogroup --clear-groups "$2"' _ "$work/dpkg-status" \
  "$copy/scripts/run-example" >"$work/run-example.log" 2>&1 || status=$?
expect "missing Debian packages: cmake ninja-build g++" "$work/run-example.log"
if [ $status -eq 0 ] || [ -e "$copy/build" ]; then
  cat "$work/run-example.log"
  echo "run-example went on without its build tools (exit $status)"
  exit 1
fi
echo "== run-example not run as root, without the build tools: $(tail -1 "$work/run-example.log")"

if ! "$copy/scripts/run-example" >"$work/run-example.log" 2>&1; then
  cat "$work/run-example.log"
  exit 1
fi
# Its own steps only: nothing of apt, CMake or the compiler.
if [ "$(wc -l <"$work/run-example.log")" -gt 12 ] || grep -qv '^== ' "$work/run-example.log"; then
  cat "$work/run-example.log"
  echo "run-example said more than its own steps"
  exit 1
fi
cmp "$copy/out/example-mix.wav" "$work/tool-mix.wav"
echo "== run-example in a clean copy, in $(wc -l <"$work/run-example.log") lines:"
sed 's/^/   /' "$work/run-example.log"
