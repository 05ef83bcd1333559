#!/usr/bin/python3
"""Times corvane.batch against `corvane batch` where one long bed lies under
every pair, as a data set is augmented: 2,000 pairs of a 1-s 16-bit stereo
utterance over a shared bed of 60 s and of 10 min, at jobs=1 and jobs=N,
the two run in turn (A B, B A, ...) from an empty output folder; prints the
medians and the ratio against the goal, within 1.2x in every cell. Then
counts, under strace, how often one batch of each opens the bed: once.

Usage: bench/python_batch_beds.py [BUILD]   (default build/wheel-linux-x86_64, as
scripts/build-wheel leaves it: the staged package and the tool).
CORVANE_BENCH_ROUNDS sets the rounds (5), CORVANE_BENCH_JOBS the N (4),
CORVANE_BENCH_PAIRS the pairs (2000). Exits 1 when a goal is missed."""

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

if not shutil.which("strace"):
    sys.exit("strace is missing (Debian: strace)")

TOOL = build / "tools" / "corvane" / "corvane"
ROUNDS = int(os.environ.get("CORVANE_BENCH_ROUNDS", "5"))
JOBS = int(os.environ.get("CORVANE_BENCH_JOBS", "4"))
PAIRS = int(os.environ.get("CORVANE_BENCH_PAIRS", "2000"))
GOAL = 1.2
RATE = 44100


def sound(path: Path, seconds: int, step: int) -> None:
    # One second of a stepped wave, repeated: quick to make, not silence.
    second = b"".join(((index * step) % 20000 - 10000).to_bytes(2, "little", signed=True) * 2
                      for index in range(RATE))
    with wave.open(str(path), "wb") as file:
        file.setnchannels(2)
        file.setsampwidth(2)
        file.setframerate(RATE)
        for _ in range(seconds):
            file.writeframes(second)


def main() -> int:
    work = Path(tempfile.mkdtemp())
    out = work / "out"

    def fresh():
        shutil.rmtree(out, ignore_errors=True)
        out.mkdir()
        os.sync()

    sound(work / "voice.wav", 1, 7)
    voice = (work / "voice.wav").read_bytes()
    firsts = []
    for index in range(PAIRS):
        firsts.append(work / f"voice{index}.wav")
        firsts[-1].write_bytes(voice)

    failed = 0
    print(f"{PAIRS} pairs of a 1-s stereo utterance over one bed, medians of {ROUNDS} in turn")
    print(f"{'bed':>7} {'jobs':>4} {'corvane.batch':>14} {'corvane batch':>14} {'ratio':>6}")
    for seconds in (60, 600):
        bed = work / f"bed{seconds}.wav"
        sound(bed, seconds, 13)
        pairs = [(first, bed, out / f"{index}.wav") for index, first in enumerate(firsts)]
        listing = work / f"pairs{seconds}.tsv"
        listing.write_text("".join(f"{a}\t{b}\t{c}\n" for a, b, c in pairs))
        for jobs in (1, JOBS):
            medians = in_turn({
                "python": lambda: corvane.batch(pairs, jobs=jobs),
                "tool": lambda: subprocess.run([str(TOOL), "batch", "-q", "-j", str(jobs), str(listing)], check=True),
            }, fresh, ROUNDS)
            ratio = medians["python"] / medians["tool"]
            failed += ratio > GOAL
            print(f"{seconds:>5} s {jobs:>4} {medians['python']:>12.3f} s {medians['tool']:>12.3f} s {ratio:>6.2f}"
                  f"{'' if ratio <= GOAL else '  MISSED'}")

    # One batch of 100 pairs in a Python of its own, and in the tool, every
    # open traced.
    bed = work / "bed60.wav"
    listing = work / "traced.tsv"
    traced = firsts[:100]
    listing.write_text("".join(f"{first}\t{bed}\t{out / first.name}\n" for first in traced))
    script = (f"import sys; sys.path.insert(0, {str(build / 'python')!r}); import corvane; "
              f"corvane.batch([line.rstrip('\\n').split('\\t') for line in open({str(listing)!r})])")
    for name, command in [("corvane.batch", [sys.executable, "-c", script]),
                          ("corvane batch", [str(TOOL), "batch", "-q", str(listing)])]:
        fresh()
        trace = work / "trace.txt"
        subprocess.run(["strace", "-f", "-qq", "-e", "trace=open,openat", "-o", str(trace), *command], check=True)
        opened = sum(f'"{bed}"' in line for line in trace.read_text().splitlines())
        failed += opened != 1
        print(f"strace: {name} of {len(traced)} pairs opened the bed {opened} time(s); goal: 1")

    shutil.rmtree(work)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
