# Every pair of 16-bit samples through every mix kernel path: natively, and
# for 32-bit ARM under qemu and Windows under Wine where those can be had.
set -euo pipefail
source scripts/lib.sh
need_packages cmake ninja-build g++

tree=build/ci-g++
cmake -S . -B "$tree" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANE_WERROR=ON \
  -DCMAKE_CXX_COMPILER=g++ >/dev/null
cmake --build "$tree" -j "$CORVANE_JOBS" --target corvane_mix_exhaustive
echo "== native"
"$tree/bench/corvane_mix_exhaustive"

# The check needs nothing but the kernels, so a cross compiler builds it in one go.
cross=build/ci-mix-exhaustive
mkdir -p "$cross"
cross_check() {
  local program=$cross/$1 compiler=$2
  shift 2
  "$compiler" -std=c++20 -O2 -Wall -Wextra -Werror -Isrc src/mix/kernels*.cpp bench/mix_exhaustive.cpp \
    -static -pthread -o "$program"
  echo "== $program"
  "$@" "$program"
}

if need_packages g++-arm-linux-gnueabihf qemu-user; then
  cross_check arm arm-linux-gnueabihf-g++ qemu-arm
else
  echo "== skipped: 32-bit ARM"
fi
if need_packages g++-mingw-w64-x86-64-posix wine; then
  WINEPREFIX=$PWD/$cross/wine-prefix WINEDEBUG=-all cross_check windows.exe x86_64-w64-mingw32-g++-posix wine
else
  echo "== skipped: Windows"
fi
