#!/usr/bin/env bash
# How much CPU `corvane play` uses while a 10-second mix plays: its CPU time
# (user + system) as a share of its wall time, median of three runs. The
# process should sleep while the sound plays: well under 5%.
#
# Usage: bench/play_cpu.sh path/to/corvane
#
# It plays on a private PulseAudio server with a null sink, as the tests do,
# so the figure is the same on a machine without a sound card; the server's
# own CPU time is not counted.
set -euo pipefail
if [ $# -ne 1 ] || [ ! -x "$1" ]; then
  echo "usage: $0 path/to/corvane" >&2
  exit 2
fi
tool=$(realpath "$1")
for needed in pulseaudio pacat python3; do
  command -v "$needed" >/dev/null || { echo "needs $needed" >&2; exit 2; }
done

# shellcheck source=bench/private_session.sh
source "$(dirname "$0")/private_session.sh" bench
pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no \
  --load=module-native-protocol-unix --load="module-null-sink sink_name=nullsink" \
  >"$work/server.log" 2>&1 &
pids+=($!)
for _ in $(seq 500); do [ -S "$work/runtime/pulse/native" ] && break; sleep 0.02; done
[ -S "$work/runtime/pulse/native" ] || { cat "$work/server.log" >&2; exit 1; }
# Without a stream already running the null sink holds a new one back.
pacat --playback --raw --latency-msec=20 /dev/zero >>"$work/server.log" 2>&1 &
pids+=($!)
sleep 2.5
cat >"$work/asound.conf" <<CONF
pcm.!default {
  type pulse
  server "unix:$work/runtime/pulse/native"
}
CONF
export ALSA_CONFIG_PATH="$work/asound.conf"

python3 - "$tool" "$work" <<'PY'
import os, random, resource, statistics, subprocess, sys, time, wave

tool, work = sys.argv[1], sys.argv[2]
seconds, rate, channels = 10, 44100, 2
files = []
for seed in (1, 2):
    path = os.path.join(work, f"sound{seed}.wav")
    generator = random.Random(seed)
    with wave.open(path, "wb") as out:
        out.setnchannels(channels)
        out.setsampwidth(2)
        out.setframerate(rate)
        out.writeframes(generator.randbytes(seconds * rate * channels * 2))
    files.append(path)

ratios = []
for run in range(3):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.monotonic()
    subprocess.run([tool, "play", *files], check=True)
    wall = time.monotonic() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    ratios.append(cpu / wall)
    print(f"run {run + 1}: wall {wall:.2f} s, cpu {cpu * 1000:.0f} ms, {100 * cpu / wall:.2f}% of wall")
    if wall < 0.9 * seconds:
        print(f"  the mix did not play for its {seconds} s: no device?")
print(f"median: cpu {100 * statistics.median(ratios):.2f}% of wall (goal: under 5%)")
PY
