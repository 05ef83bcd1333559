# Every pair of 16-bit samples through every mix kernel path: natively, and
# for 32-bit and 64-bit ARM under qemu and Windows under Wine where those can
# be had. Under qemu the whole check takes minutes per core, so with fewer
# than 16 jobs it takes a sample of the first samples (each against every
# second sample) that grows with the jobs, starting from another value each
# day; every 8-bit pair is always checked. Where a target's tools cannot be
# had, the others still run and the stage ends skipped, naming it.
set -euo pipefail
source scripts/lib.sh
need_groups build tests || skip_stage "the build tools cannot be installed"

configure_gxx_tree
cmake --build "$gxx_tree" -j "$CORVANE_JOBS" --target corvane_mix_exhaustive
echo "== native"
"$gxx_tree/bench/corvane_mix_exhaustive" "$CORVANE_JOBS"

unchecked=()
emulated=("$CORVANE_JOBS" "$sample_every" "$sample_start")

# The check needs nothing but the kernels, so a cross compiler builds it in one go.
cross=build/ci-mix-exhaustive
mkdir -p "$cross"
cross_build() {
  "$2" -std=c++20 -O2 -Wall -Wextra -Werror -Isrc src/mix/kernels*.cpp bench/mix_exhaustive.cpp \
    -static -pthread -o "$cross/$1"
}

if need_groups cross-arm; then
  cross_build arm arm-linux-gnueabihf-g++
  echo "== 32-bit ARM"
  qemu-arm "$cross/arm" "${emulated[@]}"
  # The run-time choice: a processor without NEON must get the baseline alone.
  echo "== 32-bit ARM without NEON"
  qemu-arm -cpu cortex-a15,neon=off "$cross/arm" "${emulated[@]}"
else
  unchecked+=("32-bit ARM")
fi
if need_groups cross-aarch64; then
  cross_build aarch64 aarch64-linux-gnu-g++
  echo "== 64-bit ARM"
  qemu-aarch64 "$cross/aarch64" "${emulated[@]}"
else
  unchecked+=("64-bit ARM")
fi
if need_groups cross-windows; then
  cross_build windows.exe x86_64-w64-mingw32-g++-posix
  echo "== Windows"
  WINEPREFIX=$PWD/$cross/wine-prefix WINEDEBUG=-all wine "$cross/windows.exe" "$CORVANE_JOBS"
else
  unchecked+=("Windows")
fi
if [ ${#unchecked[@]} -gt 0 ]; then
  skip_stage "no cross compiler or emulator for $(IFS=/; echo "${unchecked[*]}")"
fi
