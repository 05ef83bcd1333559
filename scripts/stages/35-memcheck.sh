# Valgrind's memcheck over the whole suite once: every suite program and both
# fuzz replay drivers run under it and must show no error and no leak. Tools
# the tests start (sox, ffmpeg, the command-line tool) run natively; the
# tool's code is the core's, which the suites run in-process.
set -euo pipefail
source scripts/lib.sh
need_groups build tests manual manual-check memcheck ||
  skip_stage "no valgrind, or no build tools"
need_groups peers || true  # peers; their tests skip themselves when absent

# The suite's own release tree: memcheck needs no build of its own.
configure_gxx_tree
tree=$gxx_tree
cmake --build "$tree" -j "$CORVANE_JOBS"
rm -rf "$tree/memcheck" && mkdir -p "$tree/memcheck/tmp"
"$tree/fuzz/corvane_seed_corpus" "$tree/memcheck/corpus" >/dev/null

runs=()
# Not the heard test: it measures what a listener hears against aplay, and
# under memcheck the module's own thread cannot keep the sound server fed.
# The same playback code runs here in the ALSA and tool playback suites.
for suite in "$tree"/tests/*_test; do
  [ "$(basename "$suite")" = heard_test ] || runs+=("$(basename "$suite")|$suite")
done
for target in reader write_path; do
  runs+=("replay_$target|$tree/fuzz/corvane_replay_$target $tree/memcheck/corpus/$target fuzz/regressions/$target")
done

memcheck() {
  local name=${1%%|*} command=${1#*|}
  # shellcheck disable=SC2086  # the command carries its arguments
  if CORVANE_TEST_TMP="$tree/memcheck/tmp" valgrind -q --error-exitcode=99 --leak-check=full \
       --errors-for-leak-kinds=definite,indirect --show-leak-kinds=definite,indirect \
       $command >"$tree/memcheck/$name.log" 2>&1; then
    echo "== $name: clean"
  else
    echo "== $name: FAILED (exit $?); log: $tree/memcheck/$name.log"
    grep -E '^==[0-9]+==|FAILED' "$tree/memcheck/$name.log" | head -40
    return 1
  fi
}
export -f memcheck
export tree
printf '%s\n' "${runs[@]}" | xargs -P "$CORVANE_JOBS" -I{} bash -c 'memcheck "$1"' _ {}
