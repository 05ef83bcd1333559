# Sourced by the benchmarks that start sound servers of their own: a folder
# for them, a private runtime folder and home, so nothing of the user's
# session is touched, and the servers started (their pids in `pids`) stopped
# on the way out however the script ends.
# shellcheck shell=bash
work=$(mktemp -d "/tmp/corvane-$1-XXXXXX")
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -m 700 "$work/runtime"
mkdir "$work/home"
export XDG_RUNTIME_DIR="$work/runtime" HOME="$work/home"
