# The suite in a warning-clean g++ release build.
set -euo pipefail
source scripts/lib.sh
need_packages cmake ninja-build g++ pkg-config libsoxr-dev libgtest-dev libgmock-dev libbenchmark-dev scdoc groff-base ||
  skip_stage "the build tools cannot be installed"
# Peers the suite compares with; their tests skip themselves when absent.
need_packages sox ffmpeg python3 sndfile-programs strace || true

tree=build/ci-g++
cmake -S . -B "$tree" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANE_WERROR=ON \
  -DCMAKE_CXX_COMPILER=g++ >/dev/null
cmake --build "$tree" -j "$CORVANE_JOBS"
ctest --test-dir "$tree" -j "$CORVANE_JOBS" --output-on-failure --timeout 300
