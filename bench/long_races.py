"""The races of long_files.sh, in turn as write_races.py runs them.

Usage: long_races.py WORK FLOOR MODULE CORVANE
WORK holds aN.wav and bN.wav for N of 1, 60, 600 and 3600 seconds; MODULE is
module_write (CorvaneWrite called by a host).
CORVANE_BENCH_RUNS sets the rounds of each race (7; 3 for the hour).
"""

import os
import shutil
import statistics
import sys

from write_races import race, ratio, report

LENGTHS = {1: "1 s", 60: "1 min", 600: "10 min", 3600: "1 h"}
PEAK_GOAL = 64 * 10**6


def main():
    work, floor, module, tool = sys.argv[1:]
    os.chdir(work)
    sox, ffmpeg = (shutil.which(name) for name in ("sox", "ffmpeg"))
    rounds = int(os.environ.get("CORVANE_BENCH_RUNS", "7"))

    # The 10-minute pair against the peers and the floors.
    commands = [
        ("corvane", [tool, "write", "a600.wav", "b600.wav", "out-corvane.wav"], None),
        ("sox", [sox, "-m", "a600.wav", "b600.wav", "out-sox.wav"], None),
        ("ffmpeg", [ffmpeg, "-y", "-loglevel", "error", "-i", "a600.wav", "-i", "b600.wav",
                    "-filter_complex", "amix=inputs=2:duration=first", "out-ffmpeg.wav"], None),
        ("floor", [floor, "a600.wav", "b600.wav", "out-floor.wav"], None),
        ("cat", ["/bin/sh", "-c",
                 "cat b600.wav >/dev/null && cat a600.wav >out-cat.tmp && mv out-cat.tmp out-cat.wav"], None),
    ]
    medians = report("two 10-minute 16-bit stereo files", race(commands, rounds))
    for peer in ("sox", "ffmpeg"):
        value = medians[peer] / medians["corvane"]
        ratio(f"{peer} / corvane", value, "at least 3x", value >= 3)
    for floor_name in ("floor", "cat"):
        print(f"{'corvane / ' + floor_name:24s} {medians['corvane'] / medians[floor_name]:6.2f}x")

    # Growth with the length: each length a command of its own, in turn.
    commands = [(LENGTHS[n], [tool, "write", f"a{n}.wav", f"b{n}.wav", f"out{n}.wav"], None) for n in LENGTHS]
    # The module streams as the tool does: the hour through CorvaneWrite, in the same rounds.
    commands.append(("module 1 h", [module, "a3600.wav", "b3600.wav", "out-module3600.wav"], None))
    results = race(commands, max(3, rounds // 2))
    report("corvane write, growth with the length", results)
    print(f"\n{'length':10s} {'input MiB':>10s} {'ms/min':>9s} {'peak MiB':>9s}")
    for n, label in LENGTHS.items():
        times, peaks = results[label]
        inputs = os.path.getsize(f"a{n}.wav") + os.path.getsize(f"b{n}.wav")
        per_minute = statistics.median(times) * 1000 / (n / 60)
        print(f"{label:10s} {inputs / 2**20:10.1f} {per_minute:9.1f} {statistics.median(peaks) / 2**20:9.1f}")
    for label, name in (("1 h", "1 h peak memory"), ("module 1 h", "module 1 h peak memory")):
        peak = statistics.median(results[label][1])
        print(f"{name:24s} {peak / 2**20:6.1f} MiB  (goal: under 64 MB: {'met' if peak < PEAK_GOAL else 'missed'})")


if __name__ == "__main__":
    main()
