# Sourced by the benchmark scripts that build and time the tool: puts the
# caller at the top of the project with scripts/lib.sh's helpers, and gives
# the Release build, the rounds in turn and the median they share.
# shellcheck shell=bash
cd "$(dirname "${BASH_SOURCE[0]}")/.." || exit
# shellcheck source=scripts/lib.sh
source scripts/lib.sh

# Builds the targets named in build/release, the Release tree the benchmarks
# time; arguments that start with -D are cmake settings for it. The settings
# the scripts differ in are always given, so that the tree one script left
# builds another's targets too.
release_build() {
  local settings=(-DCORVANE_BENCHMARKS=ON -DCORVANE_MANUAL=ON) targets=() argument
  for argument in "$@"; do
    if [[ $argument == -D* ]]; then settings+=("$argument"); else targets+=("$argument"); fi
  done
  # Chained: a caller's `set -e` holds neither in `$(release_build)` nor in `x || release_build`.
  cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORVANE_TESTS=OFF "${settings[@]}" >/dev/null &&
    cmake --build build/release --target "${targets[@]}" >/dev/null
}

# Builds TARGET as release_build does and prints the full path of what it
# makes: the tool, or a program of bench/.
release_program() {  # target, [cmake -D settings...]
  release_build "$@" || return
  case $1 in
    corvane_tool) echo "$PWD/build/release/tools/corvane/corvane" ;;
    *) echo "$PWD/build/release/bench/$1" ;;
  esac
}

# The full path of the program GIVEN, or where it is empty release_program's.
given_or_release() {  # given, target, [cmake -D settings...]
  if [ -n "$1" ]; then realpath "$1"; else release_program "${@:2}"; fi
}

# Calls `RUN NAME ROUND` for each name, ROUNDS times, each round starting one
# name further on (A B C, B C A, ...): on a shared machine the load drifts
# within seconds, and in turn every command meets the same drift.
in_turn() {  # rounds, run, names...
  local rounds=$1 run=$2 round k
  shift 2
  local order=("$@")
  for ((round = 0; round < rounds; round++)); do
    for ((k = 0; k < ${#order[@]}; k++)); do
      "$run" "${order[(round + k) % ${#order[@]}]}" "$round"
    done
  done
}

# The median of numbers separated by spaces. Printed with a fixed point: awk
# would print the mean of two, 4047480.5, as 4.04748e+06, which bc refuses.
median() {
  tr ' ' '\n' <<<"$1" | sed '/^$/d' | sort -n |
    awk '{a[NR] = $1} END {printf "%.1f\n", (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2}'
}
