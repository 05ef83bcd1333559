# The suite again under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
source scripts/lib.sh
need_groups build tests manual manual-check && need_clang ||
  skip_stage "no clang${clang_version:+ $clang_version} with its sanitizer runtime"
tree=build/ci-asan
cmake -S . -B "$tree" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCORVANE_WERROR=ON \
  -DCMAKE_C_COMPILER="$clang_c" -DCMAKE_CXX_COMPILER="$clang_cxx" -DCORVANE_SANITIZE=address,undefined >/dev/null
cmake --build "$tree" -j "$CORVANE_JOBS"
# Not the heard table: it measures what a listener hears against aplay, and
# an instrumented player says nothing about that; the same device code plays
# here in the ALSA and tool playback suites.
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir "$tree" -j "$(suite_jobs)" -E HeardTest --output-on-failure --timeout 600
