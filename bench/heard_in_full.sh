#!/usr/bin/env bash
# How much of a short sound reaches the listener: square waves of several
# lengths played through the module, the tool and aplay on a private sound
# server set up as desktops run theirs (PulseAudio with module-suspend-on-idle
# and no other stream, or PipeWire with a null sink), heard at the sink's
# monitor. Prints one row per sound: seconds heard, median of three rounds.
#
# Usage: bench/heard_in_full.sh pulse|pipewire path/to/corvane path/to/libcorvane.so
# (CORVANE_PIPEWIRE_ALSA_PLUGIN names PipeWire's ALSA plugin where it is not
# installed; scripts/stages/15-pipewire.sh shows how to take it from its package.)
set -euo pipefail
if [ $# -ne 3 ] || [ ! -x "$2" ] || [ ! -f "$3" ]; then
  echo "usage: $0 pulse|pipewire path/to/corvane path/to/libcorvane.so" >&2
  exit 2
fi
kind=$1
tool=$(realpath "$2")
module=$(realpath "$3")
for needed in sox aplay python3; do
  command -v "$needed" >/dev/null || { echo "needs $needed" >&2; exit 2; }
done

# shellcheck source=bench/private_session.sh
source "$(dirname "$0")/private_session.sh" heard

start_pulse() {
  pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no --disable-shm=yes \
    --load=module-native-protocol-unix --load="module-null-sink sink_name=nullsink" \
    --load="module-suspend-on-idle timeout=1" >"$work/server.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 500); do [ -S "$work/runtime/pulse/native" ] && break; sleep 0.02; done
  [ -S "$work/runtime/pulse/native" ] || { cat "$work/server.log" >&2; exit 1; }
  export PULSE_SERVER="unix:$work/runtime/pulse/native"
  printf 'pcm.!default { type pulse server "%s" }\nctl.!default { type pulse server "%s" }\n' \
    "$PULSE_SERVER" "$PULSE_SERVER" >"$work/asound.conf"
  record=(parec -d nullsink.monitor --raw --format=s16le --rate=44100 --channels=2 --latency-msec=5)
}

start_pipewire() {
  # pipewire-alsa conflicts with pulseaudio: its plugin may sit in a folder of its own.
  plugin=${CORVANE_PIPEWIRE_ALSA_PLUGIN:-$(find /usr/lib -name libasound_module_pcm_pipewire.so 2>/dev/null | head -n1)}
  [ -n "$plugin" ] || { echo "needs the pipewire ALSA plugin (CORVANE_PIPEWIRE_ALSA_PLUGIN)" >&2; exit 2; }
  dbus-daemon --session --nofork --nopidfile --address="unix:path=$work/bus" >"$work/server.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 500); do [ -S "$work/bus" ] && break; sleep 0.02; done
  export DBUS_SESSION_BUS_ADDRESS=unix:path=$work/bus
  pipewire >>"$work/server.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 500); do [ -S "$work/runtime/pipewire-0" ] && break; sleep 0.02; done
  wireplumber >>"$work/server.log" 2>&1 &
  pids+=($!)
  sleep 1
  pw-cli create-node adapter '{ factory.name=support.null-audio-sink node.name=nullsink
    media.class=Audio/Sink object.linger=1 audio.position=[FL FR] }' >/dev/null
  sleep 1
  export PIPEWIRE_RUNTIME_DIR=$XDG_RUNTIME_DIR
  printf 'pcm_type.pipewire { lib "%s" }\npcm.!default { type pipewire playback_node "nullsink" }\n' \
    "$plugin" >"$work/asound.conf"
  record=(pw-record --target nullsink --format s16 --rate 44100 --channels 2 --latency 20ms -)
}

"start_$kind"
export ALSA_CONFIG_PATH=$work/asound.conf

# The seconds of sound in a raw 44100 Hz stereo capture: from the first
# frame above the noise floor to the last.
heard() {
  python3 - "$1" <<'EOF'
import array, sys
data = array.array('h', open(sys.argv[1], 'rb').read())
loud = [i // 2 for i, v in enumerate(data) if abs(v) > 256]
print(f"{(loud[-1] - loud[0] + 1) / 44100 if loud else 0:.3f}")
EOF
}

play_module() {
  python3 - "$module" "$1" <<'EOF'
import ctypes, sys
lib = ctypes.CDLL(sys.argv[1])
path = lambda p: ctypes.create_string_buffer((p + "\0").encode("utf-16-le"))
lib.CorvanePlay(path(sys.argv[2]), path(""))
EOF
}
play_tool() { "$tool" play "$1" "$1" 2>/dev/null || true; }
play_aplay() { aplay -q "$1" 2>/dev/null || true; }

median() { sort -n | sed -n 2p; }

printf '%-30s %8s %8s %8s\n' sound module tool aplay
for row in "0.02 1 11025 8" "0.05 1 11025 8" "0.2 1 11025 8" "1 1 11025 8" "3 1 11025 8" \
           "0.02 2 44100 16" "0.05 2 44100 16" "0.2 2 44100 16" "1 2 44100 16" "3 2 44100 16"; do
  read -r seconds channels rate bits <<<"$row"
  file=$work/sound.wav
  sox -n -r "$rate" -c "$channels" -b "$bits" -e $([ "$bits" = 8 ] && echo unsigned || echo signed) \
    "$file" synth "$seconds" square 441 vol 0.5
  results=()
  for player in module tool aplay; do
    for round in 1 2 3; do
      # Idle between rounds, so the sink suspends as it would on a desktop
      # (after one second here, five there).
      sleep 1.5
      "${record[@]}" >"$work/capture.raw" 2>/dev/null &
      recorder=$!
      sleep 0.3
      "play_$player" "$file"
      # What the recorder has not passed on yet is lost when it is stopped.
      sleep 1
      kill "$recorder"; wait "$recorder" 2>/dev/null || true
      heard "$work/capture.raw"
    done | median >"$work/median"
    results+=("$(cat "$work/median")")
  done
  printf '%-30s %8s %8s %8s\n' "$seconds s $bits-bit ${channels}ch $rate Hz" "${results[@]}"
done
