#!/usr/bin/env python3
"""Level and placement against numpy: the gain within one step of the scaled
samples, the SNR measured on the mix within 0.05 dB of the one asked, the
frames of SECOND placed exactly (at, offset, loops, windows that cut runs),
the random offset repeatable and in range, and the silent cases. Runs
level_probe, which wires the library's arithmetic as the engine does.
Exits 77 (skipped) without numpy."""
import os
import subprocess
import sys
import tempfile

try:
    import numpy as np
except ImportError:
    # The interpreter found first may be one of its own (pyenv, a venv):
    # Debian's python3-numpy belongs to the system's.
    if os.path.realpath(sys.executable) != os.path.realpath("/usr/bin/python3") and os.path.exists("/usr/bin/python3"):
        os.execv("/usr/bin/python3", ["/usr/bin/python3"] + sys.argv)
    print("numpy is not installed: skipped")
    sys.exit(77)

PROBE = sys.argv[1]
WORK = tempfile.mkdtemp(dir=os.environ.get("CORVANE_TEST_TMP") or None)
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAILED:", what)


def dtype(bits):
    return np.uint8 if bits == 8 else np.dtype("<i2")


def probe(bits, channels, rule, level, first, second, at=0, offset="0", loop=False, window=4096, seed=0,
          names=("first.raw", "second.raw", "out.raw")):
    paths = [os.path.join(WORK, name) for name in names]
    first.astype(dtype(bits)).tofile(paths[0])
    second.astype(dtype(bits)).tofile(paths[1])
    run = subprocess.run([PROBE, str(bits), str(channels), rule, level, str(at), str(offset),
                          "loop" if loop else "once", str(window), str(seed)] + paths,
                         capture_output=True, text=True)
    fields = dict(item.split("=") for item in run.stdout.split())
    out = np.fromfile(paths[2], dtype=dtype(bits)).astype(np.int64) if run.returncode == 0 else None
    return run.returncode, fields, out


def placed_index(first_frames, second_frames, at, offset, loop):
    """SECOND's frame for each of FIRST's frames, -1 where none lands."""
    index = np.full(first_frames, -1, dtype=np.int64)
    if at < first_frames and offset < second_frames:
        read = offset + np.arange(first_frames - at)
        if loop:
            read %= second_frames
        else:
            read = read[read < second_frames]
        index[at:at + len(read)] = read
    return index


def round_half_away(x):
    return np.sign(x) * np.floor(np.abs(x) + 0.5)


rng = np.random.default_rng(5)


def noise(frames, channels, level):
    return np.clip(np.round(rng.normal(0, level, (frames, channels))), -32768, 32767).astype(np.int64)


def noise8(frames, channels, level):
    return np.clip(noise(frames, channels, level) + 128, 0, 255)


# The gain: the plain sum of FIRST and SECOND × 10^(dB/20), within a step.
for bits in (16, 8):
    for db in ("-20", "-6.02", "0.5", "3", "12", "-0.001"):
        if bits == 16:
            first, second = noise(20000, 2, 6000), noise(20000, 2, 6000)
        else:
            first, second = noise8(20000, 2, 30), noise8(20000, 2, 30)
        status, fields, out = probe(bits, 2, "add", "gain:" + db, first.ravel(), second.ravel(), window=777)
        mid = 128 if bits == 8 else 0
        low, high = (0, 255) if bits == 8 else (-32768, 32767)
        # SECOND scaled and held to full scale, then summed and held again.
        scaled = round_half_away((second.ravel() - mid) * 10 ** (float(db) / 20)) + mid
        held = np.clip(scaled, low, high)
        exact = first.ravel() + held - mid
        reference = np.clip(exact, low, high)
        step = np.max(np.abs(out - reference))
        check(status == 0 and step <= 1, f"{bits}-bit at {db} dB: {step} steps from numpy")
        clipped = np.count_nonzero((exact != reference) | (scaled != held))
        check(abs(int(fields["clipped"]) - clipped) <= max(2, clipped // 100),
              f"{bits}-bit at {db} dB: {fields['clipped']} clipped, numpy counts {clipped}")

# The factor is 2^20 × 10^(dB/20) to the nearest unit, and SECOND scaled by
# it in integers, then the headroom rule (the sum where the headrooms'
# product reaches 2^28 + 17, else the louder sample, FIRST's on a tie), is
# what the probe writes, exactly.
for db in ("-13.5", "-3", "4.25", "9"):
    first, second = noise(30000, 2, 9000).ravel(), noise(30000, 2, 9000).ravel()
    status, fields, out = probe(16, 2, "headroom", "gain:" + db, first, second, window=999)
    factor = int(fields["factor"])
    check(abs(factor - 2 ** 20 * 10 ** (float(db) / 20)) <= 0.5 + 1e-6, f"{db} dB: factor {factor}")
    scaled = np.sign(second) * ((np.abs(second) * factor + 2 ** 19) >> 20)
    held = np.clip(scaled, -32768, 32767)
    headroom = lambda x: 32768 - np.abs(x)
    louder = np.where(np.abs(held) > np.abs(first), held, first)
    reference = np.where(headroom(first) * headroom(held) >= 2 ** 28 + 17, first + held, louder)
    check(status == 0 and np.array_equal(out, reference), f"headroom rule at {db} dB differs from numpy's")
    check(int(fields["clipped"]) == np.count_nonzero(scaled != held), f"headroom rule at {db} dB: clipped count")

# 8-bit: scaled around the midpoint, then averaged with FIRST and the
# average's distance from the midpoint scaled by log10(20) in single
# precision, truncated and held to 0..255.
for db in ("-7", "2.5"):
    first, second = noise8(30000, 1, 40).ravel(), noise8(30000, 1, 40).ravel()
    status, fields, out = probe(8, 1, "headroom", "gain:" + db, first, second, window=1001)
    factor = int(fields["factor"])
    offset = second - 128
    held = np.clip(np.sign(offset) * ((np.abs(offset) * factor + 2 ** 19) >> 20) + 128, 0, 255)
    average = (first + held) >> 1
    gained = np.trunc((average - 128).astype(np.float32) * np.float32(1.3010300397872925)).astype(np.int64)
    reference = np.clip(128 + gained, 0, 255)
    check(status == 0 and np.array_equal(out, reference), f"8-bit headroom rule at {db} dB differs from numpy's")

# The SNR, measured on the mix over the frames where SECOND lands.
for snr, at, offset, loop, level in (("0", 0, 0, False, 3000), ("10", 0, 0, False, 3000),
                                     ("20", 1000, 0, False, 8000), ("-5", 0, 3000, True, 500),
                                     ("13.7", 5000, 4000, True, 100), ("35", 0, 0, True, 20000)):
    first, second = noise(48000, 2, 3000), noise(7000, 2, level)
    status, fields, out = probe(16, 2, "add", "snr:" + snr, first.ravel(), second.ravel(),
                                at=at, offset=offset, loop=loop, window=4000)
    index = placed_index(48000, 7000, at, offset, loop)
    mixed = index >= 0
    added = (out.reshape(-1, 2) - first)[mixed]
    measured = 10 * np.log10(np.sum(first[mixed].astype(float) ** 2) / np.sum(added.astype(float) ** 2))
    check(status == 0 and fields["clipped"] == "0" and abs(measured - float(snr)) < 0.05,
          f"SNR {snr} asked at {at} from {offset}{' looped' if loop else ''}: {measured:.4f} measured")
    check(np.array_equal(out.reshape(-1, 2)[~mixed], first[~mixed]), f"SNR {snr}: FIRST changed where SECOND is not")

# 8-bit powers come from the midpoint.
first, second = noise8(20000, 1, 25), noise8(20000, 1, 10)
status, fields, out = probe(8, 1, "add", "snr:6", first.ravel(), second.ravel())
added = out - first.ravel()
measured = 10 * np.log10(np.sum((first.ravel() - 128.0) ** 2) / np.sum(added.astype(float) ** 2))
check(status == 0 and abs(measured - 6) < 0.1, f"8-bit SNR 6 asked: {measured:.4f} measured")

# Placement, exact to the frame: at 0 dB the plain sum adds SECOND's frames
# where they land and nothing elsewhere.
for first_frames, second_frames, at, offset, loop, window in (
        (1000, 300, 0, 0, False, 4096), (1000, 300, 850, 0, False, 7), (1000, 300, 100, 250, False, 64),
        (1000, 300, 0, 0, True, 7), (1000, 300, 123, 299, True, 100), (1000, 1, 10, 0, True, 33),
        (1000, 5000, 0, 4100, True, 256), (300, 1000, 0, 0, False, 1)):
    for bits in (16, 8):
        mid = 128 if bits == 8 else 0
        first = rng.integers(-50, 50, (first_frames, 2)) + mid
        second = rng.integers(-50, 50, (second_frames, 2)) + mid
        status, fields, out = probe(bits, 2, "add", "gain:0", first.ravel(), second.ravel(),
                                    at=at, offset=offset, loop=loop, window=window)
        index = placed_index(first_frames, second_frames, at, offset, loop)
        expected = first.copy()
        expected[index >= 0] += second[index[index >= 0]] - mid
        what = f"{bits}-bit, {first_frames} frames, {second_frames} of SECOND at {at} from {offset}" \
               f"{' looped' if loop else ''}, windows of {window}"
        check(status == 0 and np.array_equal(out.reshape(-1, 2), expected), what + ": frames misplaced")
        check(int(fields["mixed"]) == np.count_nonzero(index >= 0), what + ": mixed frames")
        wraps = np.count_nonzero(index[index >= 0][1:] == 0) if loop else 0
        check(int(fields["loops"]) == wraps, what + f": {fields['loops']} loops, numpy {wraps}")

# A random offset: the same from the same seed and names, in range, and the
# slice fills what is mixed.
first, second = rng.integers(-50, 50, (1000, 1)), rng.integers(-50, 50, (5000, 1))
offsets = set()
for seed in range(20):
    runs = [probe(16, 1, "add", "gain:0", first.ravel(), second.ravel(), at=200, offset="random", seed=seed)
            for _ in range(2)]
    check(runs[0][1]["offset"] == runs[1][1]["offset"] and np.array_equal(runs[0][2], runs[1][2]),
          f"seed {seed}: two runs drew differently")
    offset = int(runs[0][1]["offset"])
    offsets.add(offset)
    check(0 <= offset <= 5000 - 800 and runs[0][1]["mixed"] == "800", f"seed {seed}: offset {offset} out of range")
check(len(offsets) > 15, f"20 seeds drew only {len(offsets)} offsets")
other = probe(16, 1, "add", "gain:0", first.ravel(), second.ravel(), at=200, offset="random", seed=0,
              names=("first2.raw", "second.raw", "out2.raw"))
check(other[1]["offset"] != probe(16, 1, "add", "gain:0", first.ravel(), second.ravel(), at=200,
                                  offset="random", seed=0)[1]["offset"], "other names drew the same offset")

# Silence has no SNR gain; a gain out of range is refused.
sound = noise(1000, 1, 3000).ravel()
for bits, first, second, outcome in ((16, np.zeros(1000), sound, "first-silent"),
                                     (16, sound, np.zeros(1000), "second-silent"),
                                     (8, np.full(1000, 128), np.clip(sound // 256 + 128, 0, 255), "first-silent"),
                                     (8, np.clip(sound // 256 + 128, 0, 255), np.full(1000, 128), "second-silent")):
    status, fields, _ = probe(bits, 1, "add", "snr:10", first, second)
    check(status == 3 and fields.get("outcome") == outcome, f"{bits}-bit {outcome}: {status} {fields}")
# Silent where it lands, though it sounds elsewhere.
status, fields, _ = probe(16, 1, "add", "snr:10", sound, np.concatenate([np.zeros(1000), sound]))
check(status == 3 and fields.get("outcome") == "second-silent", f"SECOND silent where placed: {status} {fields}")
for level in ("gain:60.001", "gain:-120.5"):
    check(probe(16, 1, "add", level, sound, sound)[0] == 2, level + " was taken")
check(probe(16, 1, "add", "snr:-10", sound, sound // 1000)[1].get("outcome") == "out-of-reach",
      "an SNR past the gain's reach was taken")

print(f"{len(failures)} failed" if failures else "all passed")
sys.exit(1 if failures else 0)
