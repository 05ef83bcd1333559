#!/usr/bin/env python3
"""The tool's controls against numpy: --gain within one step, --snr measured
on the mix within 0.05 dB (rule add), --at, --offset and --loop exact to the
frame, the silent and unplaced cases (status 3), values out of range (status
2), the streamed and whole roads alike, and a batch's bytes the same with
-j 1, -j 4 and 16 shards. Exits 77 (skipped) without numpy."""
import json
import os
import subprocess
import sys
import tempfile
import wave

try:
    import numpy as np
except ImportError:
    if os.path.realpath(sys.executable) != os.path.realpath("/usr/bin/python3") and os.path.exists("/usr/bin/python3"):
        os.execv("/usr/bin/python3", ["/usr/bin/python3"] + sys.argv)
    print("numpy is not installed: skipped")
    sys.exit(77)

TOOL = os.path.abspath(sys.argv[1])
WORK = tempfile.mkdtemp(dir=os.environ.get("CORVANE_TEST_TMP") or None)
RATE = 8000
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)


def path(name):
    return os.path.join(WORK, name)


def write(name, samples, channels=1):
    with wave.open(path(name), "wb") as f:
        f.setnchannels(channels)
        f.setsampwidth(2)
        f.setframerate(RATE)
        f.writeframes(np.asarray(samples, dtype="<i2").tobytes())


def read(name):
    with wave.open(path(name)) as f:
        return np.frombuffer(f.readframes(f.getnframes()), "<i2").astype(np.int64)


def run(*args):
    return subprocess.run([TOOL, *args], cwd=WORK, capture_output=True, text=True)


rng = np.random.default_rng(3)
first = np.clip(rng.standard_normal(RATE * 2) * 2000, -32768, 32767).astype(np.int64)
second = np.clip(rng.standard_normal(RATE // 2) * 1500, -32768, 32767).astype(np.int64)
write("first.wav", first)
write("second.wav", second)
write("silent.wav", np.zeros(RATE // 2))


def placed(at, offset, loop):
    """SECOND's samples as they land under FIRST, and the loops."""
    out = np.zeros_like(first)
    room = len(first) - at
    frames = room if loop else min(room, len(second) - offset)
    index = (offset + np.arange(frames)) % len(second)
    out[at:at + frames] = second[index]
    return out, frames, (offset + frames - 1) // len(second)


def mixed_record(options):
    record = path("record.jsonl")
    if os.path.exists(record):
        os.remove(record)
    result = run("write", *options, "--record", record, "first.wav", "second.wav", "out.wav")
    line = json.loads(open(record).read().splitlines()[-1]) if os.path.exists(record) else {}
    return result, line


# Placement: exact to the frame, the loops counted (rule add, no saturation at these levels).
for at, offset, loop in [("0", "0", False), ("0.1", "0", False), ("0", "0.25", False), ("0.3", "0.1", True),
                         ("1.999", "0", True)]:
    result, line = mixed_record(["--rule", "add", "--at", at, "--offset", offset] + (["--loop"] if loop else []))
    at_f, offset_f = round(float(at) * RATE), round(float(offset) * RATE)
    want, _, loops = placed(at_f, offset_f, loop)
    check(result.returncode == 0, f"at {at} offset {offset}: status {result.returncode} {result.stderr}")
    check(np.array_equal(read("out.wav"), np.clip(first + want, -32768, 32767)), f"at {at} offset {offset}: samples")
    check(line.get("at") == at_f and line.get("offset") == offset_f and line.get("loops") == loops,
          f"at {at} offset {offset}: record {line}")

# Gain: within one step of round(second × 10^(dB/20)).
for db in ["-6", "-0.5", "3", "-40"]:
    result, line = mixed_record(["--rule", "add", "--gain", db])
    scaled = np.zeros_like(first)
    scaled[: len(second)] = np.round(second * 10 ** (float(db) / 20))
    want = np.clip(first + scaled, -32768, 32767)
    got = read("out.wav")
    check(np.max(np.abs(got - want)) <= 1, f"gain {db}: off by {np.max(np.abs(got - want))}")
    check(abs(line.get("gain_db", 99) - float(db)) < 1e-6, f"gain {db}: record {line}")

# SNR: measured on the mix, over the frames SECOND sounds in.
for snr, extra in [("10", []), ("0", ["--loop"]), ("20", ["--loop", "--offset", "random", "--at", "0.2"])]:
    result, line = mixed_record(["--rule", "add", "--snr", snr] + extra)
    noise = read("out.wav") - first
    where = noise != 0
    measured = 10 * np.log10(np.sum(first[where] ** 2.0) / np.sum(noise[where] ** 2.0))
    check(result.returncode == 0 and line.get("saturated") == 0, f"snr {snr}: {result.stderr} {line}")
    check(abs(measured - float(snr)) < 0.05, f"snr {snr} {extra}: measured {measured}")

# Nothing to mix: status 3 and words naming why.
for options, second_name, words in [(["--snr", "10"], "silent.wav", "silent.wav is silent"),
                                    (["--at", "2"], "second.wav", "past the end of first.wav"),
                                    (["--offset", "0.5"], "second.wav", "past the end of second.wav")]:
    result = run("write", *options, "first.wav", second_name, "out.wav")
    check(result.returncode == 3 and words in result.stderr, f"{options}: {result.returncode} {result.stderr}")
    check(np.array_equal(read("out.wav"), first), f"{options}: FIRST not unmixed")

# Out of range: a usage error naming the option.
for option, value in [("--gain", "61"), ("--gain", "x"), ("--snr", "121"), ("--snr", "5:2"), ("--at", "-1"),
                      ("--offset", "soon"), ("--seed", "-3"), ("--rule", "sum")]:
    result = run("write", option, value, "first.wav", "second.wav", "out.wav")
    check(result.returncode == 2 and f"'{option}'" in result.stderr, f"{option} {value}: {result.returncode}")

# Streamed (a regular FIRST) and whole (FIRST on a pipe) roads mix alike.
options = ["--snr", "5", "--loop", "--offset", "random", "--at", "0.1", "--seed", "7", "--gain", "-6"]
run("write", *options, "first.wav", "second.wav", "out.wav")
streamed = open(path("out.wav"), "rb").read()
os.remove(path("out.wav"))
run("write", "--convert", *options, "first.wav", "second.wav", "out.wav")
check(open(path("out.wav"), "rb").read() == streamed, "the streamed and whole roads differ")

# A SECOND on a pipe is held whole: the same bytes as from its file, and
# --gain 0 is the mix of old.
run("write", "first.wav", "second.wav", "plain.wav")
for options, reference in [(["--gain", "0"], "plain.wav"), (["--snr", "5", "--loop", "--offset", "0.1"], None)]:
    if reference is None:
        run("write", *options, "first.wav", "second.wav", "file.wav")
        reference = "file.wav"
    subprocess.run([TOOL, "write", *options, "first.wav", "-", "piped.wav"], cwd=WORK,
                   input=open(path("second.wav"), "rb").read())
    check(open(path("piped.wav"), "rb").read() == open(path(reference), "rb").read(), f"{options}: a piped SECOND")

# A batch: per-pair values, and the same bytes however it is cut.
lines = [f"first.wav\tsecond.wav\tb{i}.wav" + ("\tgain=-3,at=0.05" if i % 3 == 0 else "") for i in range(20)]
open(path("list.txt"), "w").write("\n".join(lines) + "\n")
made = {}
for cut in [["-j", "1"], ["-j", "4"]] + [[["--shard", f"{k}/16"] for k in range(1, 17)]]:
    for name in os.listdir(WORK):
        if name.startswith("b") and name.endswith(".wav"):
            os.remove(path(name))
    for args in (cut if isinstance(cut[0], list) else [cut]):
        result = run("batch", "-q", "--snr", "0:20", "--loop", "--offset", "random", *args, "list.txt")
        check(result.returncode == 0, f"batch {args}: {result.returncode} {result.stderr}")
    made[str(cut)[:12]] = [open(path(f"b{i}.wav"), "rb").read() for i in range(20)]
check(len({tuple(v) for v in made.values()}) == 1, "a batch's bytes depend on -j or the shard")
open(path("bad.txt"), "w").write("first.wav\tsecond.wav\tb0.wav\tgain=-3\nfirst.wav\tsecond.wav\tb1.wav\tgain=200\n")
result = run("batch", "bad.txt")
check(result.returncode == 2 and "bad.txt: line 2 'gain'" in result.stderr, f"bad list: {result.stderr}")

for failure in failures:
    print("FAILED:", failure)
sys.exit(1 if failures else 0)
