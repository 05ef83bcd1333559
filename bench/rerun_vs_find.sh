#!/usr/bin/env bash
# The whole no-op rerun through the tool: `corvane batch --update LIST` over
# N pairs that are all up to date (the list read twice, the ledger's
# journals read, each FIRST and OUTPUT looked at, the SECOND looked at for
# each pair), against `find OUT -newer SECOND`, the least a judge by time
# can do. Tiny WAVE files on tmpfs (/dev/shm); the FIRSTs are hard links of
# one file, so only the N outputs cost memory. Run in turn, round by round;
# prints the medians and the ratio. bench/ledger_vs_find.sh times the
# ledger's judging alone.
# Usage: bench/rerun_vs_find.sh [path/to/corvane]
# CORVANE_BENCH_PAIRS sets N (1000000: about 1 GB of the kernel's memory);
# CORVANE_BENCH_ROUNDS the rounds (5).
set -euo pipefail
# shellcheck source=bench/lib.sh
source "$(dirname "$0")/lib.sh"
need_groups build bench

tool=$(given_or_release "${1:-}" corvane_tool)
pairs=${CORVANE_BENCH_PAIRS:-1000000}
rounds=${CORVANE_BENCH_ROUNDS:-5}

work=$(mktemp -d -p /dev/shm)
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir voice
sox -n -r 16000 -c 1 -b 16 bed.wav synth 0.001 pinknoise
sox -n -r 16000 -c 1 -b 16 voice/0.wav synth 0.001 sine 440
python3 -c 'import os, sys
for i in range(1, int(sys.argv[1])): os.link("voice/0.wav", f"voice/{i}.wav")' "$pairs"
awk -v n="$pairs" 'BEGIN { for (i = 0; i < n; i++) printf "voice/%d.wav\tbed.wav\tout/%d/%d.wav\n", i, i % 100, i }' >pairs.tsv
"$tool" batch -q pairs.tsv
[ "$(find out -name '*.wav' | wc -l)" -eq "$pairs" ] || { echo "the first run wrote no $pairs outputs" >&2; exit 1; }

once() {  # wall microseconds of one run
  local start end
  start=$(date +%s%N)
  if [ "$1" = rerun ]; then
    "$tool" batch --update pairs.tsv 2>said.txt
    grep -qx "0 written, 0 unmixed, 0 failed, $pairs up to date" said.txt || { cat said.txt >&2; exit 1; }
  else
    find out -type f -newer bed.wav | wc -l >/dev/null
  fi
  end=$(date +%s%N)
  echo $(( (end - start) / 1000 ))
}
reruns="" finds=""
for ((round = 0; round < rounds; round++)); do
  reruns+="$(once rerun) "
  finds+="$(once find) "
done
rerun=$(median "$reruns")
find=$(median "$finds")
printf '%d pairs up to date, medians of %d rounds in turn: corvane batch --update %.2f s, find -newer %.2f s, ratio %.1f\n' \
  "$pairs" "$rounds" "$(bc -l <<<"$rerun / 1000000")" "$(bc -l <<<"$find / 1000000")" "$(bc -l <<<"$rerun / $find")"
