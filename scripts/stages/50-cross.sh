# The cross builds: Windows x86-64 (mingw-w64, run under Wine) and 32-bit ARM
# Linux (run under qemu). Each suite runs through its emulator; then the mix
# the Windows module, the Windows tool and the ARM tool write is compared
# byte for byte with the native tool's on the same inputs.
set -euo pipefail
source scripts/lib.sh
if ! need_packages cmake ninja-build g++ scdoc googletest g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64 \
  g++-arm-linux-gnueabihf qemu-user wine wine64 pulseaudio pulseaudio-utils; then
  echo "== skipping the cross builds"
  exit 0
fi

root=$PWD
windows=$root/build/ci-mingw
arm=$root/build/ci-arm
native=$root/build/ci-cross-native
# Every Wine run is bounded by wine-run; whatever of Wine is left ends here.
stop_wine() {
  local prefix
  for prefix in "$windows/wine-prefix" "$windows/wine-prefix-pulse"; do
    if [ -d "$prefix" ]; then WINEPREFIX=$prefix timeout 30 wineserver -k 2>/dev/null || true; fi
  done
}
trap stop_wine EXIT

step() {
  echo "== $1 ($((SECONDS - started)) s)"
  started=$SECONDS
}
started=$SECONDS

for target in "$arm:arm-linux-gnueabihf" "$windows:mingw-w64-x86_64"; do
  tree=${target%%:*}
  cmake -S . -B "$tree" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANE_WERROR=ON \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/${target#*:}.cmake" >/dev/null
  cmake --build "$tree" -j "$CORVANE_JOBS"
  step "built $tree"
done
ctest --test-dir "$arm" -j "$CORVANE_JOBS" --output-on-failure --timeout 300
step "ARM suite under qemu"
ctest --test-dir "$windows" -j "$CORVANE_JOBS" --output-on-failure --timeout 300
grep -h 'OK \] WithOutput\.CorvanePlay' "$windows/Testing/Temporary/LastTest.log" || true
step "Windows suite under Wine"

cmake -S . -B "$native" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANE_TESTS=OFF >/dev/null
cmake --build "$native" -j "$CORVANE_JOBS" --target corvane_tool >/dev/null

# le16/le32 print a number as little-endian bytes.
le16() { printf "\\x$(printf %02x $(($1 & 255)))\\x$(printf %02x $(($1 >> 8 & 255)))"; }
le32() { le16 $(($1 & 65535)); le16 $(($1 >> 16)); }
# wave FILE CHANNELS RATE BITS BYTES: a canonical WAVE file of random samples.
wave() {
  local align=$(($2 * $4 / 8))
  {
    printf RIFF; le32 $((36 + $5)); printf 'WAVEfmt '; le32 16; le16 1; le16 "$2"; le32 "$3"
    le32 $(($3 * align)); le16 $align; le16 "$4"; printf data; le32 "$5"
    head -c "$5" /dev/urandom
  } >"$1"
}
work=$(mktemp -d "$root/build/cross-check-XXXXXX")
wave "$work/stereo16.wav" 2 44100 16 176400
wave "$work/stereo16-long.wav" 2 44100 16 200000
wave "$work/mono8.wav" 1 22050 8 22051
wave "$work/mono8-other.wav" 1 22050 8 11025
# Same-format pairs, a longer second, a shorter second, and formats that differ.
pairs="stereo16:stereo16-long mono8:mono8-other mono8-other:mono8 stereo16:mono8"
cases=0
for pair in $pairs; do
  first="$work/${pair%%:*}.wav"
  second="$work/${pair#*:}.wav"
  "$native/tools/corvane/corvane" write "$first" "$second" "$work/native.wav" 2>/dev/null || true
  "$root/cmake/toolchains/wine-run" "$windows/wine-prefix" "$windows/tests/windows/dll_host.exe" \
    "$windows/src/module/corvane.dll" write "$first" "$second" "$work/module.wav" >/dev/null
  "$root/cmake/toolchains/wine-run" "$windows/wine-prefix" "$windows/tools/corvane/corvane.exe" \
    write "$first" "$second" "$work/windows-tool.wav" 2>/dev/null || true
  qemu-arm -L /usr/arm-linux-gnueabihf "$arm/tools/corvane/corvane" \
    write "$first" "$second" "$work/arm-tool.wav" 2>/dev/null || true
  for made in module windows-tool arm-tool; do
    if ! cmp "$work/native.wav" "$work/$made.wav"; then
      echo "$made wrote another mix than the native build for $pair"
      exit 1
    fi
  done
  cases=$((cases + 1))
done
rm -rf "$work"
step "$cases mixes written alike by the native tool, corvane.dll, and the Windows and ARM tools"
