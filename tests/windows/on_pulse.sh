#!/bin/sh
# Runs the playback tests that need an audio output under Wine, with Wine's
# pulse driver on a private PulseAudio server (a null sink), and stops the
# server again by the process ids it started.
#   on_pulse.sh WINE_RUN PREFIX SUITE
# Exits 77 (skipped) when PulseAudio's programs are missing.
set -eu
wineRun=$1
prefix=$2
suite=$3
for tool in pulseaudio pacat; do
  if ! command -v "$tool" >/dev/null; then
    echo "no $tool (Debian: pulseaudio, pulseaudio-utils)"
    exit 77
  fi
done

# Under /tmp: the server's socket path must stay short.
dir=$(mktemp -d /tmp/corvane-pulse-XXXXXX)
daemon=
keepAlive=
stop() {
  for pid in $keepAlive $daemon; do kill "$pid" 2>/dev/null || true; done
  for pid in $keepAlive $daemon; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$dir"
}
trap stop EXIT
mkdir -m 700 "$dir/runtime"
mkdir "$dir/home"
export XDG_RUNTIME_DIR="$dir/runtime" HOME="$dir/home"

pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no --load=module-native-protocol-unix \
  --load="module-null-sink sink_name=nullsink" >"$dir/server.log" 2>&1 &
daemon=$!
socket="$XDG_RUNTIME_DIR/pulse/native"
tries=0
until [ -S "$socket" ]; do
  tries=$((tries + 1))
  if ! kill -0 "$daemon" 2>/dev/null || [ "$tries" -gt 200 ]; then
    echo "the sound server did not start:"
    cat "$dir/server.log"
    exit 1
  fi
  sleep 0.05
done
export PULSE_SERVER="unix:$socket"
pacat --playback --raw --latency-msec=20 /dev/zero >>"$dir/server.log" 2>&1 &
keepAlive=$!
# Without a stream already running, the null sink holds each new stream back
# by up to two seconds.
sleep 2.5

status=0
CORVANE_WINE_AUDIO=pulse "$wineRun" "$prefix" "$suite" --gtest_filter='WithOutput.*' >"$dir/suite.log" 2>&1 ||
  status=$?
cat "$dir/suite.log"
if [ "$status" -ne 0 ]; then
  exit "$status"
fi
# Skipped here means Wine found no output on the server: that is a failure.
if grep -q '\[  SKIPPED \]' "$dir/suite.log"; then
  echo "Wine's pulse driver found no audio output"
  exit 1
fi
