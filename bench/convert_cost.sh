#!/usr/bin/env bash
# What --convert costs against the mix alone, for a 10-minute pair: a
# 44.1 kHz stereo 16-bit bed with a voice of the same format (the mix
# alone), with a 22.05 kHz mono 16-bit voice and with a 48 kHz stereo 8-bit
# one (both converted), and the way without --convert (sox's copy, then the
# mix). The commands run in turn, round by round (see write_races.py);
# medians and ratios are printed.
# Usage: bench/convert_cost.sh [path/to/corvane]. Without one, a Release
# build is made. CORVANE_BENCH_RUNS sets the rounds (11).
set -euo pipefail
# shellcheck source=bench/lib.sh
source "$(dirname "$0")/lib.sh"
need_groups build bench

tool=$(given_or_release "${1:-}" corvane_tool -DCORVANE_BENCHMARKS=OFF -DCORVANE_MANUAL=OFF)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sox -n -r 44100 -c 2 -b 16 "$work/bed.wav" synth 600 sine 220 sine 330 gain -8
sox -n -r 44100 -c 2 -b 16 "$work/voice-44k.wav" synth 600 pinknoise gain -14
sox -n -r 22050 -c 1 -b 16 "$work/voice-22k-mono.wav" synth 600 pinknoise gain -14
sox -n -r 48000 -c 2 -b 8 "$work/voice-48k-8bit.wav" synth 600 pinknoise gain -14
python3 bench/convert_races.py "$work" "$tool"
