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
# waits_for COMMAND...: true once the command succeeds, false if it has not
# within a generous bound (a loaded machine is slow; only a fault waits it out).
waits_for() {
  local deadline=$(($(date +%s) + 30))
  until "$@"; do
    [ "$(date +%s)" -lt "$deadline" ] || return 1
    sleep 0.05
  done
}
if ! waits_for sh -c 'pactl list short sinks 2>/dev/null | grep -q nullsink'; then
  echo "the sound server does not answer:"
  cat "$dir/server.log"
  exit 1
fi
pacat --playback --raw --latency-msec=20 /dev/zero >>"$dir/server.log" 2>&1 &
keepAlive=$!
# Until the sink has taken the keep-alive stream's latency, it holds each new
# stream back by up to two seconds: a probe of 50 ms played out promptly
# tells when it no longer does.
head -c 8820 /dev/zero >"$dir/probe.raw"
promptly() {
  local started
  started=$(date +%s%N)
  kill -0 "$keepAlive" 2>/dev/null &&
    pacat --playback --raw --latency-msec=20 "$dir/probe.raw" >>"$dir/server.log" 2>&1 &&
    [ $(($(date +%s%N) - started)) -lt 700000000 ]
}
if ! waits_for promptly; then
  echo "the sound server's sink did not settle:"
  cat "$dir/server.log"
  exit 1
fi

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
