#!/usr/bin/python3
"""Times the augmentation job of a speech data set on one core: 2,000
16-kHz mono speech-like clips of 1 to 3 s, each mixed over one of five
60-s noise beds from a random offset, looped, at an SNR drawn from 0 to
20 dB, the plain sum saturated, and a record line a clip. Three ways, each
one process, run in turn (A B C, B C A, ...) from an empty output folder:

  corvane batch -j 1 --snr 0:20 --offset random --loop --rule add --record,
    the list's pairs grouped by bed (as the goals are judged), and the
    same list with the beds taken in turn (clip i over bed i mod 5), where
    a batch on one job reads the bed again for each pair: it keeps one
    SECOND loaded a job
  numpy and soundfile: the beds read once, each clip read, sliced, scaled, added, written
  pydub: the same with AudioSegment (positions in whole milliseconds, as pydub cuts)

and prints the medians and the ratios against the goals: corvane (the
grouped list) at least 3x faster than numpy with soundfile, and at least
5x faster than pydub.

Usage: bench/augment_vs_peers.py [path/to/corvane]   (default
build/release/tools/corvane/corvane). Needs group `augment`
(python3-numpy, python3-soundfile, python3-pydub). CORVANE_BENCH_ROUNDS
sets the rounds (5), CORVANE_BENCH_PAIRS the clips (2000). Exits 1 when a
goal is missed, 2 when the tool has no such options."""

import functools
import json
import math
import os
import random
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from rounds_in_turn import in_turn  # noqa: E402

RATE = 16000
BEDS = 5
BED_SECONDS = 60
SNR_RANGE = (0.0, 20.0)
ROUNDS = int(os.environ.get("CORVANE_BENCH_ROUNDS", "5"))
PAIRS = int(os.environ.get("CORVANE_BENCH_PAIRS", "2000"))
GOALS = {"numpy+soundfile": 3.0, "pydub": 5.0}
OURS = "corvane batch -j 1"


def pairs_of(listing: Path):
    return [line.rstrip("\n").split("\t")[:3] for line in listing.open()]


def record_line(output, gain_db, snr_db, at, offset, loops, saturated):
    return json.dumps({"output": output, "gain_db": gain_db, "snr_db": snr_db, "at": at, "offset": offset,
                       "loops": loops, "saturated": saturated, "status": 0}) + "\n"


def numpy_job(listing: Path, record: Path) -> None:
    """The job as a numpy user writes it, in one process."""
    import numpy as np
    import soundfile

    draws = random.Random(1)
    beds = {}
    with record.open("w") as lines:
        for first, second, output in pairs_of(listing):
            if second not in beds:
                beds[second] = soundfile.read(second, dtype="int16")[0].astype(np.float64)
            bed = beds[second]
            clip, rate = soundfile.read(first, dtype="int16")
            frames = len(clip)
            offset = draws.randrange(len(bed) - frames + 1) if len(bed) >= frames else 0
            # Looped: the bed from the offset on, again from its start until the clip's end.
            taken = np.take(bed, np.arange(offset, offset + frames), mode="wrap")
            loops = (offset + frames - 1) // len(bed)
            speech = clip.astype(np.float64)
            snr = draws.uniform(*SNR_RANGE)
            noise_power = np.dot(taken, taken)
            gain = math.sqrt(np.dot(speech, speech) / (noise_power * 10 ** (snr / 10)))
            noise = np.rint(taken * gain)
            summed = speech + noise
            saturated = int(np.count_nonzero((summed > 32767) | (summed < -32768)))
            soundfile.write(output, np.clip(summed, -32768, 32767).astype(np.int16), rate, subtype="PCM_16")
            measured = 10 * math.log10(np.dot(speech, speech) / np.dot(noise, noise))
            lines.write(record_line(output, 20 * math.log10(gain), measured, 0, offset, loops, saturated))


def pydub_job(listing: Path, record: Path) -> None:
    """The job as a pydub user writes it, in one process."""
    from pydub import AudioSegment

    draws = random.Random(1)
    beds = {}
    with record.open("w") as lines:
        for first, second, output in pairs_of(listing):
            if second not in beds:
                beds[second] = AudioSegment.from_wav(second)
            bed = beds[second]
            clip = AudioSegment.from_wav(first)
            length = len(clip)  # milliseconds, as pydub slices
            offset = draws.randrange(len(bed) - length + 1) if len(bed) >= length else 0
            loops = (offset + length - 1) // len(bed)
            noise = (bed * (loops + 1) if loops else bed)[offset:offset + length]
            snr = draws.uniform(*SNR_RANGE)
            gain = clip.dBFS - noise.dBFS - snr
            scaled = noise.apply_gain(gain)
            clip.overlay(scaled).export(output, format="wav")
            measured = clip.dBFS - scaled.dBFS
            lines.write(record_line(output, gain, measured, 0, offset * RATE // 1000, loops, None))


def make_sounds(work: Path):
    """The clips, cut at random from five minutes of a speech-like signal
    (a gliding voice of harmonics, in syllables and pauses), and the beds."""
    import numpy as np
    import soundfile

    generator = np.random.default_rng(7)
    seconds = 300
    time_ = np.arange(seconds * RATE) / RATE
    pitch = 140 + 40 * np.sin(2 * np.pi * 0.3 * time_) + 20 * np.sin(2 * np.pi * 2.1 * time_)
    phase = 2 * np.pi * np.cumsum(pitch) / RATE
    voice = sum(np.sin(k * phase) / k for k in range(1, 12))
    syllables = np.clip(np.sin(2 * np.pi * 4 * time_ + 3 * np.sin(2 * np.pi * 0.7 * time_)), 0, None) ** 2
    pauses = np.repeat(generator.random(seconds * 2) > 0.2, RATE // 2)
    speech = voice * syllables * pauses
    speech *= 12000 / np.max(np.abs(speech))
    (work / "clips").mkdir()
    clips = []
    for index in range(PAIRS):
        frames = int(generator.uniform(1, 3) * RATE)
        start = int(generator.integers(0, len(speech) - frames))
        while np.max(np.abs(speech[start:start + frames])) < 6000:  # a clip of speech, not of a pause
            start = int(generator.integers(0, len(speech) - frames))
        path = work / "clips" / f"{index:05}.wav"
        soundfile.write(path, np.rint(speech[start:start + frames]).astype(np.int16), RATE, subtype="PCM_16")
        clips.append(path)
    beds = []
    for index in range(BEDS):
        white = generator.standard_normal(BED_SECONDS * RATE)
        # Pink-ish, brown-ish and hum: each bed its own colour.
        colour = np.cumsum(white) if index % 2 else white
        colour -= np.convolve(colour, np.ones(400) / 400, mode="same")
        colour += (index == 4) * 3 * np.sin(2 * np.pi * 50 * np.arange(len(colour)) / RATE)
        colour *= 4000 / np.std(colour)
        path = work / f"bed{index}.wav"
        soundfile.write(path, np.clip(np.rint(colour), -32768, 32767).astype(np.int16), RATE, subtype="PCM_16")
        beds.append(path)
    return clips, beds


def main() -> int:
    tool = Path(sys.argv[1] if len(sys.argv) > 1 else "build/release/tools/corvane/corvane").resolve()
    work = Path(tempfile.mkdtemp())
    out = work / "out"
    try:
        clips, beds = make_sounds(work)
        pairs = [(clip, beds[index % BEDS], out / clip.name) for index, clip in enumerate(clips)]
        in_turns, listing = work / "in-turns.tsv", work / "pairs.tsv"
        in_turns.write_text("".join(f"{a}\t{b}\t{c}\n" for a, b, c in pairs))
        listing.write_text("".join(f"{a}\t{b}\t{c}\n" for a, b, c in sorted(pairs, key=lambda pair: pair[1])))
        options = ["--snr", f"{SNR_RANGE[0]:g}:{SNR_RANGE[1]:g}", "--offset", "random", "--loop", "--rule", "add"]
        # The ledger in the work folder, removed with it, not in the caller's folder.
        corvane = [str(tool), "batch", "-q", "-j", "1", *options, "--record", str(work / "corvane.jsonl"),
                   "--ledger", str(work / "ledger")]

        def fresh():
            shutil.rmtree(out, ignore_errors=True)
            out.mkdir()
            os.sync()

        fresh()
        tried = subprocess.run([*corvane, str(listing)], capture_output=True, text=True)
        if tried.returncode == 2:
            print(f"{tool} takes no such options yet: {tried.stderr.strip()}", file=sys.stderr)
            return 2
        tried.check_returncode()
        made = len(list(out.iterdir()))
        recorded = len((work / "corvane.jsonl").read_text().splitlines())
        if (made, recorded) != (PAIRS, PAIRS):
            print(f"corvane batch wrote {made} clips and {recorded} record lines, not {PAIRS}", file=sys.stderr)
            return 1

        me = [sys.executable, str(Path(__file__).resolve())]
        commands = {
            OURS: [*corvane, str(listing)],
            "corvane, beds in turn": [*corvane, str(in_turns)],
            "numpy+soundfile": [*me, "--numpy", str(in_turns), str(work / "numpy.jsonl")],
            "pydub": [*me, "--pydub", str(in_turns), str(work / "pydub.jsonl")],
        }
        # One core for all three; the children inherit it.
        os.sched_setaffinity(0, {min(os.sched_getaffinity(0))})
        medians = in_turn({name: functools.partial(subprocess.run, argv, check=True) for name, argv in commands.items()},
                          fresh, ROUNDS)
    finally:
        shutil.rmtree(work)

    print(f"{PAIRS} clips of 1-3 s at 16 kHz over five 60-s beds, a random offset, looped, SNR 0-20 dB, "
          f"a record; one core, medians of {ROUNDS} in turn")
    print(f"| {'way':<22} | {'median':>9} | {'a clip':>9} | {'time over corvane':>17} | {'goal':>5} |")
    print(f"|{'-' * 24}|{'-' * 10}:|{'-' * 10}:|{'-' * 18}:|{'-' * 6}:|")
    ours = medians[OURS]
    failed = 0
    for name, seconds in medians.items():
        ratio = seconds / ours
        goal = GOALS.get(name)
        missed = goal is not None and ratio < goal
        failed += missed
        goal_text = "" if goal is None else f"{goal:g}x"
        print(f"| {name:<22} | {seconds:>7.3f} s | {seconds * 1000 / PAIRS:>6.3f} ms | {ratio:>16.2f}x | "
              f"{goal_text:>5} |{' MISSED' if missed else ''}")
    return 1 if failed else 0


if __name__ == "__main__":
    if len(sys.argv) == 4 and sys.argv[1] in ("--numpy", "--pydub"):
        (numpy_job if sys.argv[1] == "--numpy" else pydub_job)(Path(sys.argv[2]), Path(sys.argv[3]))
    else:
        sys.exit(main())
