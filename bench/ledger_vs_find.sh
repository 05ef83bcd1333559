#!/usr/bin/env bash
# The cost of an --update rerun with nothing to do, judged by the ledger of
# how each output was made, against `find OUT -newer SECOND` (one look at
# each output, the least any judge by time can do) and against today's rule
# of time alone (a look at FIRST, SECOND and OUTPUT of each pair). N pairs
# of empty files on tmpfs (/dev/shm), one SECOND, a ledger of 16 journals as
# a 16-shard array leaves it; the commands run in turn, round by round, and
# the medians, ratios and the ledger's peak memory are printed. The list's
# reading, the same for every judge, is left out (bench/ledger_rerun.cpp);
# how much of the ledger's time is the reading of its journals is shown too.
# Usage: bench/ledger_vs_find.sh [path/to/corvane_ledger_bench]
# CORVANE_BENCH_PAIRS sets N (1000000: 2 million empty files, about 2 GB of
# the kernel's memory while it runs); CORVANE_BENCH_ROUNDS the rounds (5).
set -euo pipefail
# shellcheck source=bench/lib.sh
source "$(dirname "$0")/lib.sh"
need_groups build bench

driver=$(given_or_release "${1:-}" corvane_ledger_bench)
pairs=${CORVANE_BENCH_PAIRS:-1000000}
rounds=${CORVANE_BENCH_ROUNDS:-5}

work=$(mktemp -d -p /dev/shm)
trap 'rm -rf "$work"' EXIT
"$driver" make "$work" "$pairs" 16

declare -A times peaks
run() {  # name, command...: its time in microseconds, and its peak memory
  local name=$1 start end found peak
  shift
  start=$(date +%s%N)
  found=$("$@" 2>"$work/peak")
  end=$(date +%s%N)
  if [[ $name == ledger || $name == mtime ]] && [ "$found" != "$pairs" ]; then
    echo "$name found $found of $pairs pairs up to date" >&2
    exit 1
  fi
  times[$name]+=" $(((end - start) / 1000))"
  [ -s "$work/peak" ] && peaks[$name]=$(cat "$work/peak")
  return 0
}
judge() {  # name: one timed run of that judge
  case $1 in
    ledger | mtime) run "$1" "$driver" "$1" "$work" "$pairs" ;;
    find) run find sh -c 'find "$1/out" -newer "$1/bed.wav" -print | wc -l' sh "$work" ;;
    read) run read "$driver" ledger "$work" 0 ;;  # the journals read, no pair judged
  esac
}
judges=(ledger mtime find read)
in_turn "$rounds" judge "${judges[@]}"

echo "no-op --update of $pairs pairs on tmpfs; medians of $rounds rounds in turn"
declare -A medians
for name in "${judges[@]}"; do
  medians[$name]=$(median "${times[$name]}")
  printf '  %-7s %8.3f s\n' "$name" "$(bc -l <<<"${medians[$name]} / 1000000")"
done
printf 'ledger / find -newer: %.2f\n' "$(bc -l <<<"${medians[ledger]} / ${medians[find]}")"
printf 'time alone / find -newer: %.2f\n' "$(bc -l <<<"${medians[mtime]} / ${medians[find]}")"
printf 'ledger peak memory: %d kB (time alone: %d kB); the ledger on disk: %s in %d journals\n' \
  "${peaks[ledger]}" "${peaks[mtime]}" "$(du -sh "$work/made" | cut -f1)" "$(ls "$work/made" | wc -l)"
