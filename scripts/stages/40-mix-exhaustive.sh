# Every pair of 16-bit samples through every mix kernel path: natively, and
# for 32-bit ARM under qemu and Windows under Wine where those can be had.
set -euo pipefail
source scripts/lib.sh
need_packages cmake ninja-build g++ scdoc

tree=build/ci-g++
cmake -S . -B "$tree" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANE_WERROR=ON \
  -DCMAKE_CXX_COMPILER=g++ >/dev/null
cmake --build "$tree" -j "$CORVANE_JOBS" --target corvane_mix_exhaustive
echo "== native"
"$tree/bench/corvane_mix_exhaustive"

# The check needs nothing but the kernels, so a cross compiler builds it in one go.
cross=build/ci-mix-exhaustive
mkdir -p "$cross"
cross_build() {
  "$2" -std=c++20 -O2 -Wall -Wextra -Werror -Isrc src/mix/kernels*.cpp bench/mix_exhaustive.cpp \
    -static -pthread -o "$cross/$1"
}

if need_packages g++-arm-linux-gnueabihf qemu-user; then
  cross_build arm arm-linux-gnueabihf-g++
  echo "== 32-bit ARM"
  qemu-arm "$cross/arm"
  # The run-time choice: a processor without NEON must get the baseline alone.
  echo "== 32-bit ARM without NEON"
  qemu-arm -cpu cortex-a15,neon=off "$cross/arm"
else
  echo "== skipped: 32-bit ARM"
fi
if need_packages g++-mingw-w64-x86-64-posix wine; then
  cross_build windows.exe x86_64-w64-mingw32-g++-posix
  echo "== Windows"
  WINEPREFIX=$PWD/$cross/wine-prefix WINEDEBUG=-all wine "$cross/windows.exe"
else
  echo "== skipped: Windows"
fi
