# The suite in a warning-clean release build, under g++ and under clang++.
set -euo pipefail
source scripts/lib.sh
need_packages cmake ninja-build g++ clang libgtest-dev libgmock-dev libbenchmark-dev scdoc groff-base
# Peers the suite compares with; their tests skip themselves when absent.
need_packages sox ffmpeg python3 || true

for compiler in g++ clang++; do
  tree=build/ci-$compiler
  cmake -S . -B "$tree" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANE_WERROR=ON \
    -DCMAKE_CXX_COMPILER=$compiler >/dev/null
  cmake --build "$tree" -j "$CORVANE_JOBS"
done
ctest --test-dir build/ci-g++ -j "$CORVANE_JOBS" --output-on-failure --timeout 300
