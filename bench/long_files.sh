#!/usr/bin/env bash
# Long recordings: `corvane write` on stereo pairs of 1 s, 1 min, 10 min and
# 1 hour, the commands in turn round by round (see long_races.py): how its
# time and peak memory grow with the length, the 10-minute pair against
# `sox -m`, ffmpeg's amix, the whole-file floor and an atomic `cat`, and
# the 1-hour pair's peak memory, the tool's and the module's (CorvaneWrite
# from a host, module_write.c), against its goal (under 64 MB).
# Usage: bench/long_files.sh [path/to/corvane]   (needs 2.6 GB of scratch)
set -euo pipefail
# shellcheck source=bench/lib.sh
source "$(dirname "$0")/lib.sh"
need_groups build manual bench

floor=$(release_program corvane_whole_file_floor)
module=$(release_program corvane_module_write)
tool=$(given_or_release "${1:-}" corvane_tool)

work=$(mktemp -d "${TMPDIR:-/var/tmp}/corvane-long.XXXXXX")
trap 'rm -rf "$work"' EXIT
for length in 1 60 600 3600; do
  sox -n -r 44100 -c 2 -b 16 "$work/a$length.wav" synth "$length" sine 220 gain -6
  sox -n -r 44100 -c 2 -b 16 "$work/b$length.wav" synth "$length" pinknoise gain -12
done
python3 bench/long_races.py "$work" "$floor" "$module" "$tool"
