#!/usr/bin/python3
"""Times the module and the Python package against what they stand beside,
on the same pairs of 1-s 16-bit stereo files (one bed under each), the
commands run in turn (A B, B A, ...) so that each meets the same drift of a
shared machine; prints the medians and each ratio against its goal:

  300 CorvaneWrite calls in one process     within 1.5x of  corvane batch -j 1
  corvane.write in a loop, one core         3x faster than  pydub's overlay, one core
                                            (beside the floor of a safe write, in Python)
  corvane.batch(jobs=N)                     within 1.3x of  corvane batch -j N

Usage: bench/module_and_python.py [BUILD]   (default build/wheel-linux-x86_64, as
scripts/build-wheel leaves it: the module, the staged package, the tool).
CORVANE_BENCH_ROUNDS sets the rounds (5), CORVANE_BENCH_JOBS the N (4).
Exits 1 when a goal is missed."""

import ctypes
import math
import os
import shutil
import subprocess
import sys
import tempfile
import wave
from pathlib import Path

build = Path(sys.argv[1] if len(sys.argv) > 1 else "build/wheel-linux-x86_64").resolve()
sys.path.insert(0, str(build / "python"))  # the package as the wheel carries it
import corvane  # noqa: E402
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from rounds_in_turn import in_turn  # noqa: E402

try:
    from pydub import AudioSegment
except ImportError:
    sys.exit("pydub is missing (Debian: python3-pydub)")

TOOL = build / "tools" / "corvane" / "corvane"
ROUNDS = int(os.environ.get("CORVANE_BENCH_ROUNDS", "5"))
JOBS = int(os.environ.get("CORVANE_BENCH_JOBS", "4"))
PAIRS = 300

module = ctypes.CDLL(str(build / "python" / "corvane" / "libcorvane.so"))
module.CorvaneWrite.argtypes = [ctypes.c_char_p] * 3
module.CorvaneWrite.restype = ctypes.c_int


def utf16(path: Path) -> bytes:
    return str(path).encode("utf-16-le") + b"\0\0"


def sound(path: Path, seed: int) -> None:
    frames = bytearray()
    for i in range(44100):
        value = int(8000 * math.sin(2 * math.pi * (220 + seed % 200) * i / 44100))
        frames += value.to_bytes(2, "little", signed=True) * 2
    with wave.open(str(path), "wb") as file:
        file.setnchannels(2)
        file.setsampwidth(2)
        file.setframerate(44100)
        file.writeframes(bytes(frames))



def main() -> int:
    work = Path(tempfile.mkdtemp())
    (work / "out").mkdir()

    # Each run writes new files, as a data set's first run does: replacing
    # old ones costs the file system more (ext4 writes a file renamed over
    # another out at once), and would favour whichever ran first.
    def fresh():
        shutil.rmtree(work / "out")
        (work / "out").mkdir()
        os.sync()

    sound(work / "voice.wav", 0)
    sound(work / "bed.wav", 77)
    pairs = []
    for i in range(PAIRS):
        first = work / f"voice{i}.wav"
        first.write_bytes((work / "voice.wav").read_bytes())
        pairs.append((first, work / "bed.wav", work / "out" / f"{i}.wav"))
    listing = work / "pairs.tsv"
    listing.write_text("".join(f"{a}\t{b}\t{c}\n" for a, b, c in pairs))
    wide = [(utf16(a), utf16(b), utf16(c)) for a, b, c in pairs]

    def module_calls():
        for a, b, c in wide:
            module.CorvaneWrite(a, b, c)

    def tool_batch(jobs):
        return lambda: subprocess.run([str(TOOL), "batch", "-q", "-j", str(jobs), str(listing)], check=True)

    def package_writes():
        for a, b, c in pairs:
            corvane.write(a, b, c)

    # What any safe write costs: both files read, the first written to a
    # temporary and renamed over OUTPUT, nothing mixed. pydub writes in
    # place; the 3x goal can hold only where pydub is 3x this floor.
    def floor():
        for a, b, c in pairs:
            data = a.read_bytes()
            b.read_bytes()
            temporary = c.with_name("." + c.name)
            temporary.write_bytes(data)
            temporary.rename(c)

    def pydub_overlays():
        for a, b, c in pairs:
            AudioSegment.from_wav(a).overlay(AudioSegment.from_wav(b)).export(c, format="wav")

    failed = 0

    def goal(text, ratio, holds):
        nonlocal failed
        failed += not holds
        print(f"{text}: {ratio:.2f} ({'met' if holds else 'MISSED'})")

    first = in_turn({"CorvaneWrite x300": module_calls, "corvane batch -j 1": tool_batch(1)}, fresh, ROUNDS)
    for name, seconds in first.items():
        print(f"{name:28} {seconds * 1000 / PAIRS:.3f} ms a pair (median of {ROUNDS})")
    ratio = first["CorvaneWrite x300"] / first["corvane batch -j 1"]
    goal("CorvaneWrite / batch -j 1, goal <= 1.5", ratio, ratio <= 1.5)

    cores = os.sched_getaffinity(0)
    os.sched_setaffinity(0, {min(cores)})
    try:
        second = in_turn({"corvane.write, one core": package_writes, "pydub overlay, one core": pydub_overlays,
                          "floor, one core": floor}, fresh, ROUNDS)
    finally:
        os.sched_setaffinity(0, cores)
    for name, seconds in second.items():
        print(f"{name:28} {seconds * 1000 / PAIRS:.3f} ms a pair (median of {ROUNDS})")
    ratio = second["pydub overlay, one core"] / second["corvane.write, one core"]
    goal("pydub / corvane.write, goal >= 3", ratio, ratio >= 3)
    print(f"pydub / floor: {second['pydub overlay, one core'] / second['floor, one core']:.2f}, "
          f"corvane.write / floor: {second['corvane.write, one core'] / second['floor, one core']:.2f}")

    third = in_turn({f"corvane.batch(jobs={JOBS})": lambda: corvane.batch(pairs, jobs=JOBS),
                     f"corvane batch -j {JOBS}": tool_batch(JOBS)}, fresh, ROUNDS)
    for name, seconds in third.items():
        print(f"{name:28} {seconds * 1000 / PAIRS:.3f} ms a pair (median of {ROUNDS})")
    ratio = third[f"corvane.batch(jobs={JOBS})"] / third[f"corvane batch -j {JOBS}"]
    goal(f"corvane.batch / batch -j {JOBS}, goal <= 1.3", ratio, ratio <= 1.3)

    shutil.rmtree(work)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
