#!/usr/bin/env bash
# Races `corvane batch` over 2,000 pairs of 1-second 16-bit stereo files (one
# bed under each), on all cores, against the ways people do it today:
# `xargs -P$(nproc) sox -m`, `xargs -P$(nproc) corvane write`, and a shell
# loop of `sox -m`. The commands run in turn, round by round (A B C D, then
# B C D A, ...), so each meets the same drift of a shared machine; the
# medians, the ratios against the goals and the peak memory are printed.
# Then ours against the floor (bench/batch_floor.c: threads that read,
# mix and write through a temporary and a rename, nothing more), in turn,
# at -j 1, 2, 4 and all cores, outputs in one folder and over 20, on tmpfs
# (/dev/shm) and on the disk this runs on; the goal is 1.2 or less in every
# cell. Last, the peak memory of batch over lists of growing length, whose
# pairs fail at once (FIRST is missing), shows what the list itself costs.
# Usage: bench/batch_vs_peers.sh [path/to/corvane path/to/corvane_batch_floor]
# CORVANE_BENCH_ROUNDS sets the rounds (5); the shell loop runs in the
# first CORVANE_BENCH_LOOP_ROUNDS of them only (2), as it is slow.
set -euo pipefail
# shellcheck source=bench/lib.sh
source "$(dirname "$0")/lib.sh"
need_groups build manual bench

tool=$(given_or_release "${1:-}" corvane_tool)
floor=$(given_or_release "${2:-}" corvane_batch_floor)
rounds=${CORVANE_BENCH_ROUNDS:-5}
loopRounds=${CORVANE_BENCH_LOOP_ROUNDS:-2}
jobs=$(nproc)
pairs=2000

work=$(mktemp -d)
memory=$(mktemp -d -p /dev/shm)
trap 'rm -rf "$work" "$memory"' EXIT
cd "$work"
mkdir voice out
sox -n -r 44100 -c 2 -b 16 bed.wav synth 1 pinknoise gain -12
sox -n -r 44100 -c 2 -b 16 voice/0.wav synth 1 sine 440 gain -6
for ((i = 1; i < pairs; i++)); do cp voice/0.wav "voice/$i.wav"; done
for ((i = 0; i < pairs; i++)); do printf 'voice/%d.wav\tbed.wav\tout/%d.wav\n' "$i" "$i"; done >pairs.tsv
# For xargs: the three names of each pair, one a line.
tr '\t' '\n' <pairs.tsv >words.txt
export tool

run_batch() { "$tool" batch -q -j "$jobs" pairs.tsv; }
run_xargs_sox() { xargs -P "$jobs" -n 3 sh -c 'exec sox -m "$0" "$1" "$2"' <words.txt; }
run_xargs_write() { xargs -P "$jobs" -n 3 "$tool" write <words.txt; }
run_loop_sox() { while IFS=$'\t' read -r first second output; do sox -m "$first" "$second" "$output"; done <pairs.tsv; }
names=(batch xargs_sox xargs_write loop_sox)

# One timed run of run_$1, from an empty output folder: wall seconds and peak
# resident kilobytes (of the largest process, for those that start many).
timed() {
  rm -rf out && mkdir out
  local start end
  start=$(date +%s%N)
  /usr/bin/time -f %M -o rss.txt bash -c "$(declare -f "run_$1"); jobs=$jobs; run_$1" >/dev/null 2>&1
  end=$(date +%s%N)
  [ "$(find out -name '*.wav' | wc -l)" -eq "$pairs" ] || { echo "run_$1 wrote no $pairs files" >&2; exit 1; }
  echo "$(( (end - start) / 1000 )) $(cat rss.txt)"
}

declare -A times peaks
race() {  # name, round
  [[ $1 == loop_sox && $2 -ge $loopRounds ]] && return
  read -r micros kilobytes < <(timed "$1")
  times[$1]+="$micros "
  peaks[$1]=$kilobytes
}
in_turn "$rounds" race "${names[@]}"

echo "$pairs pairs of 1-s 16-bit stereo files, one bed, $jobs jobs; medians of $rounds rounds in turn ($loopRounds for the loop)"
declare -A medians
for name in "${names[@]}"; do
  medians[$name]=$(median "${times[$name]}")
  printf '  %-12s %8.3f s   peak %6d kB\n' "$name" "$(bc -l <<<"${medians[$name]} / 1000000")" "${peaks[$name]}"
done
ratio() { bc -l <<<"${medians[$1]} / ${medians[batch]}"; }
printf 'batch is %.1fx faster than xargs sox -m (goal: at least 5x)\n' "$(ratio xargs_sox)"
printf 'batch is %.1fx faster than xargs corvane write (goal: at least 4x)\n' "$(ratio xargs_write)"
printf 'batch is %.1fx faster than a shell loop of sox -m\n' "$(ratio loop_sox)"
# Each worker holds its FIRST and the mix in one buffer; the bed is shared.
inputs=$(( ($(stat -c %s voice/0.wav) + $(stat -c %s bed.wav)) / 1024 ))
printf 'batch peak %d kB; goal: at most %d jobs x %d kB + 16384 kB = %d kB\n' \
  "${peaks[batch]}" "$jobs" "$inputs" $((jobs * inputs + 16384))

# Ours / floor. In each place: the inputs, and two lists of the same pairs,
# one writing into out/, one spreading them over out/0 ... out/19.
# The ledger too: every run starts as a first one does.
fresh_outputs() { rm -rf out .corvane-made && mkdir out && mkdir out/{0..19}; }
once() {  # wall microseconds of one run of ours or the floor over list $2 at -j $3
  fresh_outputs
  local start end
  start=$(date +%s%N)
  if [ "$1" = ours ]; then "$tool" batch -q -j "$3" "$2"; else "$floor" "$3" "$2"; fi
  end=$(date +%s%N)
  echo $(( (end - start) / 1000 ))
}
# One run of ours or the floor over the list $layout at -j $j, into `cell`.
declare -A cell
against_floor() { cell[$1]+="$(once "$1" "$layout.tsv" "$j") "; }
echo "ours / floor, $pairs pairs, medians of $rounds rounds in turn (goal: 1.2 or less in every cell)"
printf '  %-6s %-10s' place outputs
counts=(1 2 4 "$jobs")
for j in "${counts[@]}"; do printf ' %7s' "-j $j"; done
echo
for place in tmpfs disk; do
  base=$work
  if [ "$place" = tmpfs ]; then
    base=$memory
    cp -r "$work/voice" "$work/bed.wav" "$base/"
  fi
  (
    cd "$base"
    for ((i = 0; i < pairs; i++)); do printf 'voice/%d.wav\tbed.wav\tout/%d.wav\n' "$i" "$i"; done >one.tsv
    for ((i = 0; i < pairs; i++)); do printf 'voice/%d.wav\tbed.wav\tout/%d/%d.wav\n' "$i" $((i % 20)) "$i"; done >spread.tsv
    for layout in one spread; do
      printf '  %-6s %-10s' "$place" "$([ $layout = one ] && echo 'one folder' || echo '20 folders')"
      for j in "${counts[@]}"; do
        cell=([ours]="" [floor]="")
        in_turn "$rounds" against_floor ours floor
        printf ' %7.2f' "$(bc -l <<<"$(median "${cell[ours]}") / $(median "${cell[floor]}")")"
      done
      echo
    done
  )
  [ "$place" = tmpfs ] && rm -rf "${memory:?}"/*
done

# The list's own cost: pairs that fail at once, so only the list is read.
echo "peak memory over a list of N pairs whose FIRST is missing:"
for lines in 10 100000 1000000; do
  awk -v n="$lines" 'BEGIN { for (i = 0; i < n; i++) printf "gone/%d.wav\tbed.wav\tout/%d.wav\n", i, i }' >long.tsv
  /usr/bin/time -f %M -o rss.txt "$tool" batch -q -j "$jobs" long.tsv 2>/dev/null || true
  printf "  %8d pairs: %6d kB\n" "$lines" "$(tail -n 1 rss.txt)"
done
