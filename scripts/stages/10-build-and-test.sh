# The suite in a warning-clean g++ release build.
set -euo pipefail
source scripts/lib.sh
need_groups build tests benchmarks manual manual-check ||
  skip_stage "the build tools cannot be installed"
# Peers the suite compares with, and setfacl; their tests skip themselves when absent.
need_groups peers || true

configure_gxx_tree
cmake --build "$gxx_tree" -j "$CORVANE_JOBS"
ctest --test-dir "$gxx_tree" -j "$(suite_jobs)" --output-on-failure --timeout 300
