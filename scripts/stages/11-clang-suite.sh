# The suite again, built by clang++ with -Werror.
set -euo pipefail
source scripts/lib.sh
need_groups build tests benchmarks manual manual-check &&
  need_clang || skip_stage "no clang${clang_version:+ $clang_version} to build the suite with"
need_groups peers || true  # peers; their tests skip themselves when absent

tree=build/ci-clang++
cmake -S . -B "$tree" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANE_WERROR=ON "${without_debug_info[@]}" \
  -DCMAKE_C_COMPILER="$clang_c" -DCMAKE_CXX_COMPILER="$clang_cxx" >/dev/null
cmake --build "$tree" -j "$CORVANE_JOBS"
ctest --test-dir "$tree" -j "$(suite_jobs)" --output-on-failure --timeout 300
