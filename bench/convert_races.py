"""Races `corvane write --convert` against the mix alone and against sox's
copy followed by the mix, in turn (see write_races.py), and prints medians
and ratios.

Usage: convert_races.py WORK CORVANE
WORK holds the files made by convert_cost.sh.
"""

import os
import shutil
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from write_races import race, report  # noqa: E402


def main():
    work, tool = sys.argv[1:]
    os.chdir(work)
    sox = shutil.which("sox")
    rounds = int(os.environ.get("CORVANE_BENCH_RUNS", "11"))
    commands = [
        ("mix", [tool, "write", "bed.wav", "voice-44k.wav", "out-mix.wav"], None),
        ("22k-mono", [tool, "write", "--convert", "bed.wav", "voice-22k-mono.wav", "out-22k.wav"], None),
        ("48k-8bit", [tool, "write", "--convert", "bed.wav", "voice-48k-8bit.wav", "out-48k.wav"], None),
        ("sox+mix", ["/bin/sh", "-c", f"'{sox}' -D voice-22k-mono.wav -r 44100 -c 2 -b 16 copy.wav && "
                                      f"'{tool}' write bed.wav copy.wav out-sox.wav"], None),
    ]
    medians = report("a 10-minute 44.1 kHz stereo 16-bit bed and its voice", race(commands, rounds))
    for label in ("22k-mono", "48k-8bit", "sox+mix"):
        print(f"{label + ' / mix':24s} {medians[label] / medians['mix']:6.2f}x")
    print(f"{'22k-mono / sox+mix':24s} {medians['22k-mono'] / medians['sox+mix']:6.2f}x")


if __name__ == "__main__":
    main()
