# The cross builds: Windows x86-64 and 32-bit x86 (mingw-w64, run under
# Wine), and 32-bit and 64-bit ARM Linux (run under qemu). Under its
# emulator each build runs its platform's own tests in full and a sample of
# the suites every build shares, one that grows with the jobs (all of them
# from 16 on) and starts from another test each day; a native heard_test
# hears the x86-64 Windows build's playback on a private PulseAudio beside
# aplay. Then the same mixes are written by the native tool, both ARM tools,
# both Windows tools, and every build's module through a C host (write, the
# plan's mix and a batch), the DLLs of both Windows wheels too, and compared
# byte for byte; so are --convert's channel and width conversions, by every
# tool and every module's plan.
set -euo pipefail
source scripts/lib.sh
# Wine's 32-bit half is an i386 package.
if [ "$(id -u)" -eq 0 ] && ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
fi
if ! need_groups build manual tests-sources sound-server binary-types \
  cross-arm cross-aarch64 cross-windows cross-windows-i686; then
  skip_stage "no cross compilers, qemu or Wine"
fi

root=$PWD
# tree:toolchain, Linux builds first.
builds="ci-arm:arm-linux-gnueabihf ci-aarch64:aarch64-linux-gnu ci-mingw:mingw-w64-x86_64 ci-mingw-i686:mingw-w64-i686"
native=$root/$gxx_tree
# Every Wine run is bounded by wine-run; whatever of Wine is left ends here.
stop_wine() {
  local prefix
  for prefix in "$root"/build/ci-mingw*/wine-prefix*; do
    if [ -d "$prefix" ]; then WINEPREFIX=$prefix timeout 30 wineserver -k 2>/dev/null || true; fi
  done
}
trap stop_wine EXIT

step() {
  echo "== $1 ($((SECONDS - started)) s)"
  started=$SECONDS
}
started=$SECONDS

# The native tool and batch host write the mixes the others are compared with;
# the native heard_test hears the x86-64 Windows build's playback under Wine.
# All are the suite's own build.
configure_gxx_tree
cmake --build "$native" -j "$CORVANE_JOBS" --target corvane_tool heard_test batch_host >/dev/null
step "built the native tool, heard_test and batch_host"
for build in $builds; do
  tree=$root/build/${build%%:*}
  heard=
  if [ "${build#*:}" = mingw-w64-x86_64 ]; then heard=$native/tests/heard_test; fi
  cmake -S . -B "$tree" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANE_WERROR=ON "${without_debug_info[@]}" \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/${build#*:}.cmake" -DCORVANE_NATIVE_HEARD_TEST="$heard" >/dev/null
  cmake --build "$tree" -j "$CORVANE_JOBS"
  step "built ${build#*:}"
done
# The 32-bit module must be one a 32-bit host process can load.
format=$(file -b "$root/build/ci-mingw-i686/src/module/corvane.dll")
echo "== 32-bit corvane.dll: $format"
[[ $format == "PE32 executable (DLL)"*"Intel 80386"* ]]
# under_emulator TREE: the platform's tests and the day's sample of the
# others, by number. ctest's closing list of the tests that skipped
# themselves gives no reason: it is left out, and each reason is said once.
under_emulator() {
  local tree=$1 status=0 total numbers
  total=$(ctest --test-dir "$tree" -N | sed -n 's/^Total Tests: //p')
  numbers=$(ctest --test-dir "$tree" -N -L '^platform$' | sed -n 's/^ *Test *#\([0-9]*\):.*/\1/p' | paste -sd,)
  ctest --test-dir "$tree" -I "$((sample_start + 1)),$total,$sample_every${numbers:+,$numbers}" \
    -j "$(suite_jobs)" --output-on-failure --timeout 300 2>&1 |
    awk '/^The following tests did not run:/ { listing = 1; next }
         listing && /\(Skipped\)$/ { next }
         { listing = 0; print }' || status=$?
  # A skipping test says why on the line after gtest's "Skipped". An
  # emulated program loads only libraries of its own processor, and the
  # machine's sound libraries are the native ones.
  awk 'skipped { print; skipped = 0 } /: Skipped$/ { skipped = 1 }' "$tree/Testing/Temporary/LastTest.log" |
    sort | uniq -c | sed 's/^ *\([0-9]*\) \(.*\)/== \1 tests skipped themselves here, saying: \2/'
  return $status
}
for build in $builds; do
  tree=$root/build/${build%%:*}
  under_emulator "$tree"
  if [ -f "$tree/tests/windows/winmm_test.exe" ]; then
    grep -h 'OK \] WithOutput\.CorvanePlay\|\[ heard    \]' "$tree/Testing/Temporary/LastTest.log" || true
  fi
  step "${build#*:}: its own tests and 1 in $sample_every of the shared suites under its emulator"
done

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
cp examples/chord.wav examples/pulse.wav "$work/"
wave "$work/stereo16.wav" 2 44100 16 176400
wave "$work/stereo16-long.wav" 2 44100 16 200000
wave "$work/stereo8.wav" 2 22050 8 44100
wave "$work/stereo8-other.wav" 2 22050 8 30000
wave "$work/mono8.wav" 1 22050 8 22051
wave "$work/mono8-other.wav" 1 22050 8 11025
wave "$work/mono8-cd.wav" 1 44100 8 30001
wave "$work/stereo16-other.wav" 2 44100 16 100002

# writer NAME OPTIONS FIRST SECOND OUTPUT: the mix as each build writes it,
# with OPTIONS (words) when not empty: through its tool, its module's
# CorvaneWrite (which takes no option), CorvaneMix, or a batch of the one
# pair from a C host (batch_host, dll_host). From the work folder, where a
# batch notes what it made, so that nothing of it is left in the checkout.
writer() (
  cd "$work"
  local tree wine=$root/cmake/toolchains/wine-run plan=plain
  # shellcheck disable=SC2206  # the options are words
  local -a write=(write $2 "$3" "$4" "$5") batch
  [ "$2" = --convert ] && plan=convert
  batch=("$plan" "$3" "$4" "$5")
  case $1 in
    native-batch) "$native/tests/batch_host" "${batch[@]}" >/dev/null ;;
    arm-batch) qemu-arm -L /usr/arm-linux-gnueabihf "$root/build/ci-arm/tests/batch_host" "${batch[@]}" >/dev/null ;;
    aarch64-batch)
      qemu-aarch64 -L /usr/aarch64-linux-gnu "$root/build/ci-aarch64/tests/batch_host" "${batch[@]}" >/dev/null ;;
    mingw*-mix | mingw*-batch)
      tree=$root/build/ci-${1%-*}
      "$wine" "$tree/wine-prefix" "$tree/tests/windows/dll_host.exe" "$tree/src/module/corvane.dll" \
        "${1##*-}" ${2:+"$2"} "$3" "$4" "$5" >/dev/null ;;
    native) "$native/tools/corvane/corvane" "${write[@]}" ;;
    arm) qemu-arm -L /usr/arm-linux-gnueabihf "$root/build/ci-arm/tools/corvane/corvane" "${write[@]}" ;;
    aarch64) qemu-aarch64 -L /usr/aarch64-linux-gnu "$root/build/ci-aarch64/tools/corvane/corvane" "${write[@]}" ;;
    mingw*-tool)
      tree=$root/build/ci-${1%-tool}
      "$wine" "$tree/wine-prefix" "$tree/tools/corvane/corvane.exe" "${write[@]}" ;;
    mingw*-dll)
      tree=$root/build/ci-${1%-dll}
      "$wine" "$tree/wine-prefix" "$tree/tests/windows/dll_host.exe" "$tree/src/module/corvane.dll" \
        "${write[@]}" >/dev/null ;;
    mingw*-wheel)
      tree=$root/build/ci-${1%-wheel}
      "$wine" "$tree/wine-prefix" "$tree/tests/windows/dll_host.exe" "$work/$1/corvane.dll" \
        "${write[@]}" >/dev/null ;;
  esac
)
# same_mixes BUILDS OPTIONS FIRST:SECOND...: each build writes each pair's
# mix byte for byte as the native build does. Every build writes one name,
# which a random draw depends on, and the mix is then moved aside.
cases=0
same_mixes() {
  local builds=$1 option=$2 pair first second build
  shift 2
  for pair in "$@"; do
    first="$work/${pair%%:*}.wav"
    second="$work/${pair#*:}.wav"
    # A pair of two formats goes out unmixed, but one converted must mix.
    rm -f "$work/mix.wav"
    if ! writer native "$option" "$first" "$second" "$work/mix.wav" 2>/dev/null && [ -n "$option" ]; then
      echo "the native build did not mix $pair with $option"
      exit 1
    fi
    mv "$work/mix.wav" "$work/native.wav"
    for build in $builds; do
      rm -f "$work/$build.wav" "$work/mix.wav"
      writer "$build" "$option" "$first" "$second" "$work/mix.wav" 2>/dev/null || true
      mv "$work/mix.wav" "$work/$build.wav" 2>/dev/null || true
      if ! cmp "$work/native.wav" "$work/$build.wav"; then
        echo "$build wrote another mix than the native build for $pair${option:+ with $option}"
        exit 1
      fi
    done
    cases=$((cases + 1))
  done
}
# The DLLs that the Windows wheels carry are called by the same host (no
# Windows Python can be had here to call them through the package).
scripts/build-wheel "$work/wheels" win_amd64 win32 >/dev/null
# unpack_dll WHEEL FOLDER: the wheel's corvane/corvane.dll into FOLDER.
unpack_dll() {
  mkdir -p "$2"
  /usr/bin/python3 -c 'import sys, zipfile
archive = zipfile.ZipFile(sys.argv[1])
dll = next(name for name in archive.namelist() if name.endswith("/corvane/corvane.dll"))
open(sys.argv[2], "wb").write(archive.read(dll))' "$1" "$2/corvane.dll"
}
unpack_dll "$work"/wheels/corvane-*-win_amd64.whl "$work/mingw-wheel"
unpack_dll "$work"/wheels/corvane-*-win32.whl "$work/mingw-i686-wheel"
# The examples; same-format pairs with a longer second, a shorter second and
# odd lengths; formats that differ.
modules="native-batch arm-batch aarch64-batch mingw-mix mingw-i686-mix mingw-batch mingw-i686-batch"
same_mixes "arm aarch64 mingw-dll mingw-i686-dll mingw-wheel mingw-i686-wheel mingw-tool mingw-i686-tool $modules" "" chord:pulse \
  stereo16:stereo16-long stereo8:stereo8-other stereo8-other:stereo8 mono8:mono8-other mono8-other:mono8 stereo16:mono8
# --convert of channels and widths, which every build has (a rate needs
# libsoxr, which the cross builds are made without): mono 8-bit into
# stereo 16-bit, and back, through each tool and each module's plan.
same_mixes "arm aarch64 mingw-tool mingw-i686-tool $modules" --convert stereo16:mono8-cd mono8-cd:stereo16-other
# The level and placement controls, with a random draw, through each tool:
# fixed point and the one generator make every build's bytes the same.
same_mixes "arm aarch64 mingw-tool mingw-i686-tool" "--gain -6 --at 0.1 --loop --offset random --seed 7" \
  stereo16:stereo16-other stereo8:stereo8-other
same_mixes "arm aarch64 mingw-tool mingw-i686-tool" "--snr 5 --at 0.1 --loop --offset random --seed 7 --rule add" \
  stereo16:stereo16-other mono8:mono8-other
rm -rf "$work"
step "$cases mixes written alike by the native, ARM and aarch64 tools and modules (a batch from a C host) and both Windows tools and corvane.dll (CorvaneWrite but for --convert, CorvaneMix and a batch), and the DLLs of both Windows wheels"
