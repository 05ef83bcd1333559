#!/usr/bin/env bash
# How much of a short sound reaches the listener: noise of several lengths
# played through the module, the tool and aplay on a private sound server set
# up as desktops run theirs (PulseAudio with module-suspend-on-idle and no
# other stream, or PipeWire with a null sink), heard at the sink's monitor
# and matched against the file. Prints one row per sound: for each player the
# milliseconds lost at the start and at the end, medians of three rounds.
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

# Runs of 0.45 ms at half the full scale, each of a random sign: every frame
# is loud, and no stretch of a few milliseconds repeats.
make_noise() {
  python3 - "$@" <<'EOF'
import random, struct, sys
out, seconds, channels, rate, bits = sys.argv[1], float(sys.argv[2]), *map(int, sys.argv[3:6])
random.seed(7)
run = max(1, round(rate * 0.00045))
data = bytearray()
for frame in range(round(seconds * rate)):
    if frame % run == 0:
        sign = random.choice((-1, 1))
    data += (bytes([0x80 + 0x40 * sign]) if bits == 8 else struct.pack('<h', 16384 * sign)) * channels
format = struct.pack('<HHIIHH', 1, channels, rate, rate * channels * bits // 8, channels * bits // 8, bits)
body = b'WAVEfmt ' + struct.pack('<I', 16) + format + b'data' + struct.pack('<I', len(data)) + data
open(out, 'wb').write(b'RIFF' + struct.pack('<I', len(body)) + body)
EOF
}

# "start end": the milliseconds of the file lost before the first loud frame
# of a raw 44100 Hz stereo capture and after its last, each found where a
# stretch of 10 ms just inside the heard part matches the file best.
lost() {
  python3 - "$1" "$2" <<'EOF'
import array, struct, sys
wave = open(sys.argv[1], 'rb').read()
channels, rate, bits = struct.unpack_from('<H', wave, 22)[0], struct.unpack_from('<I', wave, 24)[0], wave[34]
data = wave[44:]
step = channels * bits // 8
signs = [(data[i] > 128) if bits == 8 else (struct.unpack_from('<h', data, i)[0] > 0) for i in range(0, len(data), step)]
sound = [1 if signs[i * rate // 44100] else -1 for i in range(len(signs) * 44100 // rate)]
capture = open(sys.argv[2], 'rb').read()
left = array.array('h', capture[:len(capture) // 4 * 4])[0::2]
loud = [i for i, v in enumerate(left) if abs(v) > 256]
if not loud:
    print(f"{len(sound) / 44.1:.0f} {len(sound) / 44.1:.0f}")
    sys.exit()
window = min(441, (loud[-1] - loud[0]) // 4)
edge = min(88, window)  # past a resampler's ringing
def found(at, lo, hi):  # where in sound[lo:hi] the window at `at` fits best
    got = [1 if v > 0 else -1 for v in left[at:at + window]]
    return max(range(max(0, lo), min(hi, len(sound) - window) + 1),
               key=lambda f: sum(got[i] * sound[f + i] for i in range(0, window, 2)))
span = 8820  # no end is lost by more than 0.2 s
first = loud[0] + edge
last = loud[-1] - edge - window + 1
start = found(first, 0, span) - edge
end = len(sound) - (found(last, len(sound) - span - window, len(sound)) + window + edge)
print(f"{max(0, start) / 44.1:.0f} {max(0, end) / 44.1:.0f}")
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

printf '%-30s %13s %13s %13s\n' 'sound (ms lost: start end)' module tool aplay
for row in "0.02 1 11025 8" "0.05 1 11025 8" "0.15 1 11025 8" "0.2 1 11025 8" "1 1 11025 8" "3 1 11025 8" \
           "0.02 2 44100 16" "0.05 2 44100 16" "0.2 2 44100 16" "1 2 44100 16" "3 2 44100 16"; do
  read -r seconds channels rate bits <<<"$row"
  file=$work/sound.wav
  make_noise "$file" "$seconds" "$channels" "$rate" "$bits"
  results=()
  for player in module tool aplay; do
    : >"$work/rounds"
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
      lost "$file" "$work/capture.raw" >>"$work/rounds"
    done
    results+=("$(cut -d' ' -f1 "$work/rounds" | median) $(cut -d' ' -f2 "$work/rounds" | median)")
  done
  printf '%-30s %13s %13s %13s\n' "$seconds s $bits-bit ${channels}ch $rate Hz" "${results[@]}"
done
