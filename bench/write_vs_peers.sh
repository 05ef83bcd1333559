#!/usr/bin/env bash
# Times `corvane write` on two 10-minute 16-bit mono files against `sox -m`,
# ffmpeg's amix and the floor of reading the second file and copying the
# first with cat, all in one hyperfine run, then prints medians, ratios and
# the tool's peak memory against the size of its inputs.
# Usage: bench/write_vs_peers.sh [path/to/corvane]
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh
need_packages hyperfine sox ffmpeg python3 scdoc

tool=${1:-}
if [ -z "$tool" ]; then
  cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORVANE_TESTS=OFF >/dev/null
  cmake --build build/release --target corvane_tool >/dev/null
  tool=$(pwd)/build/release/tools/corvane/corvane
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
sox -n -r 44100 -c 1 -b 16 a.wav synth 600 sine 220 gain -6
sox -n -r 44100 -c 1 -b 16 b.wav synth 600 pinknoise gain -12

hyperfine --style basic --warmup 2 --runs "${CORVANE_BENCH_RUNS:-15}" --export-json times.json \
  -n corvane "'$tool' write a.wav b.wav out-corvane.wav" \
  -n sox "sox -m a.wav b.wav out-sox.wav" \
  -n ffmpeg "ffmpeg -y -loglevel error -i a.wav -i b.wav -filter_complex amix=inputs=2:duration=first out-ffmpeg.wav" \
  -n floor "cat b.wav > /dev/null && cat a.wav > out-cat.wav" >/dev/null

python3 - "$tool" <<'PY'
import json, os, resource, subprocess, sys
results = {r["command"]: r["median"] for r in json.load(open("times.json"))["results"]}
for name, median in results.items():
    print(f"{name:8s} median {median * 1000:8.1f} ms")
print(f"sox / corvane     {results['sox'] / results['corvane']:6.1f}x  (goal: at least 10x)")
print(f"ffmpeg / corvane  {results['ffmpeg'] / results['corvane']:6.1f}x")
print(f"corvane / floor   {results['corvane'] / results['floor']:6.2f}x  (goal: at most 1.5x)")
subprocess.run([sys.argv[1], "write", "a.wav", "b.wav", "out-memory.wav"], check=True)
peak = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss * 1024
inputs = os.path.getsize("a.wav") + os.path.getsize("b.wav")
print(f"peak memory {peak / 2**20:.1f} MiB for {inputs / 2**20:.1f} MiB of input ({peak / inputs:.2f}x)")
PY
