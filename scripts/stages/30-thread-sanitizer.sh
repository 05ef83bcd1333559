# The suite under ThreadSanitizer: above all the playback tests (the device's
# notification thread against Stop, Pause and Close), the device faults,
# concurrent CorvaneWrite calls and the batch's worker pool, which run again
# several times over so that more interleavings are tried. Any report fails
# the stage.
set -euo pipefail
source scripts/lib.sh
need_groups build tests manual manual-check && need_clang ||
  skip_stage "no clang${clang_version:+ $clang_version} with its sanitizer runtime"
tree=build/ci-tsan
cmake -S . -B "$tree" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANE_WERROR=ON \
  -DCMAKE_C_COMPILER="$clang_c" -DCMAKE_CXX_COMPILER="$clang_cxx" -DCORVANE_SANITIZE=thread >/dev/null
cmake --build "$tree" -j "$CORVANE_JOBS"

# The suppressions cover only libpulse, which ALSA's pulse plugin loads
# uninstrumented. Every report goes to a file of its own, which fails the stage
# whatever became of the test: many come from a tool that a test runs with its
# standard error discarded, some from a tool running as another user. That
# user reads the suppressions and writes its reports in the system's
# temporary folder, since the checkout may be closed to it.
shared=$(mktemp -d)
trap 'rm -rf "$shared"' EXIT
chmod 755 "$shared"
cp tests/tsan.supp "$shared/"
reports=$shared/reports
mkdir -m 1777 "$reports"
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$shared/tsan.supp log_path=$reports/report"
nothing_reported() {
  local report
  for report in "$reports"/report.*; do
    [ -e "$report" ] || return 0
    cat "$report"
  done
  echo "== ThreadSanitizer reported the above"
  return 1
}
# Without address randomisation: clang 14's runtime cannot place its shadow
# memory on kernels that randomise more bits of the address space.
run() { setarch "$(uname -m)" -R "$@"; }
# Not the heard table: it measures what a listener hears against aplay, and
# an instrumented player says nothing about that; the same device code plays
# here in the ALSA and tool playback suites. A test that fails with no report
# runs once more on its own: the suites' waits are sized for a machine that
# runs them at full speed, and the instrumented tools run a few times slower on
# a busy one. It is named either way.
if ! run ctest --test-dir "$tree" -j "$(suite_jobs)" -E HeardTest --output-on-failure --timeout 300; then
  nothing_reported
  failed=$(cut -d: -f2 "$tree/Testing/Temporary/LastTestsFailed.log" | tr '\n' ' ')
  run ctest --test-dir "$tree" --rerun-failed --output-on-failure --timeout 300
  echo "== failed once, with no report, and passed on their own: $failed"
fi
nothing_reported
# Each suite's 10 rounds run as two runs of 5, side by side with the others'.
repeat() {
  local name=$1 half=$2; shift 2
  local log=$tree/$name-repeated-$half.log
  if ! run "$@" --gtest_repeat=5 >"$log" 2>&1; then
    tail -n 60 "$log"
    echo "== $name: a report or a failure in 5 rounds; log: $log"
    return 1
  fi
  echo "== $name: 5 rounds ($half of 2), nothing reported"
}
export -f repeat run
export tree
rounds=()
for half in 1 2; do
  for suite in playback_test mix_job_test device_fault_test batch_test; do
    rounds+=("$suite $half $tree/tests/$suite")
  done
  rounds+=("concurrent_writes $half $tree/tests/module_test --gtest_filter=*Concurrent*")
done
# shellcheck disable=SC2016  # expanded by the shell xargs starts
printf '%s\n' "${rounds[@]}" | xargs -P "$(suite_jobs)" -I{} bash -c 'set -f; repeat $1' _ {} || status=$?
nothing_reported
exit "${status:-0}"
