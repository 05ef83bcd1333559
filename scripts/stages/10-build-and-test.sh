# The suite in a warning-clean g++ release build.
set -euo pipefail
source scripts/lib.sh
need_packages cmake ninja-build g++ pkg-config libsoxr-dev libgtest-dev libgmock-dev libbenchmark-dev scdoc groff-base ||
  skip_stage "the build tools cannot be installed"
# Peers the suite compares with, and setfacl; their tests skip themselves when absent.
need_packages sox ffmpeg python3 sndfile-programs strace acl || true

configure_gxx_tree
cmake --build "$gxx_tree" -j "$CORVANE_JOBS"
ctest --test-dir "$gxx_tree" -j "$(suite_jobs)" --output-on-failure --timeout 300
