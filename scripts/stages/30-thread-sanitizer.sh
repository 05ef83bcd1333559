# The suite again under ThreadSanitizer: the device threads, the waveOut
# layer and the sound object must share nothing without a lock.
set -euo pipefail
source scripts/lib.sh
tree=build/ci-tsan
cmake -S . -B "$tree" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCORVANE_WERROR=ON \
  -DCMAKE_CXX_COMPILER=clang++ -DCORVANE_SANITIZE=thread >/dev/null
cmake --build "$tree" -j "$CORVANE_JOBS"
TSAN_OPTIONS="halt_on_error=1 suppressions=$PWD/tests/tsan.supp" \
  ctest --test-dir "$tree" -j "$CORVANE_JOBS" --output-on-failure --timeout 600
