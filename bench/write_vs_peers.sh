#!/usr/bin/env bash
# Races `corvane write` against its peers, the commands in turn round by
# round (see write_races.py), and prints medians, ratios against the goals
# and peak memory:
# - two 10-minute 16-bit mono files: against `sox -m`, ffmpeg's amix, the
#   whole-file floor (whole_file_floor.c), an atomic `cat` and the module
#   (CorvaneWrite from a host, module_write.c) against that floor;
# - two 1-second 16-bit stereo files, the commonest job: against `sox -m`
#   and a `cat` of both.
# First it shows, with strace, which of libsndfile and libsoxr each tool
# opens for that short write, plain and with --convert that converts
# nothing: neither, since they are loaded only when a file needs one.
# Usage: bench/write_vs_peers.sh [[LABEL=]path/to/corvane ...]
# Several tools (e.g. before=build/a/... after=build/b/...) race each other
# and the peers in the same rounds. Without one, a Release build is made.
set -euo pipefail
# shellcheck source=bench/lib.sh
source "$(dirname "$0")/lib.sh"
need_groups build manual bench

floor=$(release_program corvane_whole_file_floor)
module=$(release_program corvane_module_write)
[ $# -gt 0 ] || release_build corvane_tool
tools=()
for tool in "${@:-corvane=build/release/tools/corvane/corvane}"; do
  label=corvane
  [[ $tool == *=* ]] && label=${tool%%=*} tool=${tool#*=}
  tools+=("$label=$(realpath "$tool")")
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sox -n -r 44100 -c 1 -b 16 "$work/a.wav" synth 600 sine 220 gain -6
sox -n -r 44100 -c 1 -b 16 "$work/b.wav" synth 600 pinknoise gain -12
sox -n -r 44100 -c 2 -b 16 "$work/c.wav" synth 1 sine 440 gain -6
sox -n -r 44100 -c 2 -b 16 "$work/d.wav" synth 1 pinknoise gain -12
for tool in "${tools[@]}"; do
  for options in write "write --convert"; do
    # shellcheck disable=SC2086  # the command and its option are two words
    strace -f -qq -e trace=openat -o "$work/trace" "${tool#*=}" $options "$work/c.wav" "$work/d.wav" "$work/e.wav"
    opened=$(grep -o 'lib\(sndfile\|soxr\)[^"]*' "$work/trace" | sort -u | tr '\n' ' ' || true)
    echo "${tool%%=*} $options of two 16-bit stereo files opens: ${opened:-neither libsndfile nor libsoxr}"
  done
done
python3 bench/write_races.py "$work" "$floor" "$module" "${tools[@]}"
