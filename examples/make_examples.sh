#!/usr/bin/env bash
# Makes the two example sounds with sox: a chord and a ticking pulse, both
# 3 seconds of 16-bit mono at 44100 Hz, so they mix.
set -euo pipefail
cd "$(dirname "$0")"
sox -n -r 44100 -c 1 -b 16 chord.wav synth 3 sine 220 sine 277.18 sine 329.63 fade 0.05 3 0.3 gain -9
sox -n -r 44100 -c 1 -b 16 pulse.wav synth 0.05 pluck 880 pad 0 0.45 repeat 5 gain -6
