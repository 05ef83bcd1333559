# Each libFuzzer target for a bounded time, starting from the seed corpus the
# project generates. Any finding (crash, sanitizer report, leak, timeout,
# out-of-memory, broken property) fails the stage; it is kept under
# build/ci-fuzz/findings, to be added to fuzz/regressions/<target>/.
set -euo pipefail
source scripts/lib.sh
need_groups build manual || skip_stage "the build tools cannot be installed"
need_clang || skip_stage "no clang-rt for clang${clang_version:+ $clang_version}"
# The runtime must be the one this very compiler links.
runtime=$("$clang_cxx" -print-file-name="libclang_rt.fuzzer-$(uname -m).a")
[ -f "$runtime" ] || skip_stage "clang $clang_version finds no libFuzzer runtime (libclang-rt-$clang_version-dev)"
need_groups peers || true  # seeds from real tools, when present

seconds=${CORVANE_FUZZ_SECONDS:-150}
tree=build/ci-fuzz
cmake -S . -B "$tree" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANE_WERROR=ON \
  -DCMAKE_C_COMPILER="$clang_c" -DCMAKE_CXX_COMPILER="$clang_cxx" -DCORVANE_FUZZ=ON \
  -DCORVANE_SANITIZE=address,undefined >/dev/null
cmake --build "$tree" -j "$CORVANE_JOBS" --target corvane_seed_corpus corvane_fuzz_reader corvane_fuzz_write_path
"$tree/fuzz/corvane_seed_corpus" "$tree/seeds"

# The targets run side by side, sharing the cores.
workers=$(( CORVANE_JOBS / 2 > 0 ? CORVANE_JOBS / 2 : 1 ))
rm -rf "$tree/findings" && mkdir -p "$tree/findings"
pids=()
for target in reader write_path; do
  mkdir -p "$tree/corpus/$target"
  # 64 MiB per allocation: every input is small, so anything larger is a
  # size taken from the file instead of from what the file holds. Fork mode
  # would shrug off timeouts and running out of memory: they are findings.
  "$tree/fuzz/corvane_fuzz_$target" -fork="$workers" -ignore_timeouts=0 -ignore_ooms=0 \
    -max_total_time="$seconds" -max_len=16384 -timeout=10 -malloc_limit_mb=64 \
    -artifact_prefix="$tree/findings/$target-" \
    "$tree/corpus/$target" "$tree/seeds/$target" >"$tree/$target.log" 2>&1 &
  pids+=($!)
done

failed=0
for i in 0 1; do
  target=$([ $i -eq 0 ] && echo reader || echo write_path)
  status=0
  wait "${pids[$i]}" || status=$?
  runs=$(grep -oE '^#[0-9]+' "$tree/$target.log" | tail -1 | tr -d '#')
  if [ $status -ne 0 ] || ls "$tree/findings/$target-"* >/dev/null 2>&1; then
    echo "== $target: FINDING after ${runs:-0} executions (exit $status); log: $tree/$target.log"
    grep -E 'ERROR|property broken|SUMMARY|Test unit written' "$tree/$target.log" | head -20 || true
    failed=1
  else
    echo "== $target: ${runs:-0} executions in ${seconds} s, no finding"
  fi
done
exit $failed
