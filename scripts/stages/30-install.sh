# Installs the release build into a folder and builds the example C host
# against it twice, through find_package(Corvane) and through pkg-config; both
# hosts must write what the tool writes. The tool's manual page and bash
# completion must be where man and bash-completion look.
set -euo pipefail
source scripts/lib.sh
need_groups build tests manual || skip_stage "no pkg-config or build tools"
prefix=$(pwd)/build/ci-install
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
rm -rf "$prefix"
configure_gxx_tree
cmake --build "$gxx_tree" -j "$CORVANE_JOBS"
cmake --install "$gxx_tree" --prefix "$prefix" >/dev/null
test -s "$prefix/share/man/man1/corvane.1.gz"
bash -c "source '$prefix/share/bash-completion/completions/corvane' && complete -p corvane" >/dev/null

cmake -S examples/host -B "$work/cmake" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/cmake" >/dev/null
PKG_CONFIG_PATH="$prefix/lib/pkgconfig" \
  cc -std=c11 -Wall -Wextra -Werror examples/host/host.c -o "$work/pkgconfig-host" \
  $(PKG_CONFIG_PATH="$prefix/lib/pkgconfig" pkg-config --cflags --libs corvane)

cp examples/chord.wav examples/pulse.wav "$work/"
cd "$work"
LD_LIBRARY_PATH="$prefix/lib" "$prefix/bin/corvane" write chord.wav pulse.wav tool-mix.wav
for host in cmake/host pkgconfig-host; do
  rm -f host-mix.wav
  LD_LIBRARY_PATH="$prefix/lib" "./$host"
  cmp host-mix.wav tool-mix.wav
done
echo "installed module, header, tool, manual page, completion, package config and pkg-config file work"
