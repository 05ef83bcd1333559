#!/usr/bin/env bash
# The streamed write with every control: a 1-hour stereo FIRST and a
# 10-minute SECOND (larger than a window, so it is read from its file, not
# held), `--snr 10 --loop --offset random` and the rest, and the peak memory
# (/usr/bin/time -v) of each, against its goal (under 64 MB), beside the
# plain mix's. Usage: bench/controls_memory.sh [path/to/corvane]
# (needs 1.4 GB of scratch)
set -euo pipefail
# shellcheck source=bench/lib.sh
source "$(dirname "$0")/lib.sh"
tool=$(given_or_release "${1:-}" corvane_tool)

work=$(mktemp -d "${TMPDIR:-/var/tmp}/corvane-controls.XXXXXX")
trap 'rm -rf "$work"' EXIT
sox -n -r 44100 -c 2 -b 16 "$work/first.wav" synth 3600 sine 220 gain -6
sox -n -r 44100 -c 2 -b 16 "$work/bed.wav" synth 600 pinknoise gain -12
sox -n -r 44100 -c 2 -b 16 "$work/hum.wav" synth 1 sine 50 gain -20

goal_kb=$((64 * 1024))
worst=0
printf '%-58s %10s %8s\n' "options" "peak MB" "seconds"
while IFS='|' read -r second options; do
  rm -f "$work/out.wav"
  # shellcheck disable=SC2086  # the options are words
  /usr/bin/time -v -o "$work/time.txt" "$tool" write $options "$work/first.wav" "$work/$second" "$work/out.wav"
  peak=$(awk -F': ' '/Maximum resident/ {print $2}' "$work/time.txt")
  wall=$(awk -F': ' '/Elapsed/ {print $2}' "$work/time.txt")
  printf '%-58s %10.1f %8s\n' "$second $options" "$(echo "$peak / 1024" | bc -l)" "$wall"
  ((peak > worst)) && worst=$peak
done <<'CASES'
bed.wav|
bed.wav|--snr 10 --loop --offset random
bed.wav|--snr 0:20 --loop --offset random --at 0.5 --rule add --seed 7
hum.wav|--snr 10 --loop --offset random
bed.wav|--gain -6 --offset 30
CASES
if ((worst >= goal_kb)); then
  echo "peak memory $((worst / 1024)) MB: over the 64 MB goal" >&2
  exit 1
fi
echo "every case under 64 MB"
