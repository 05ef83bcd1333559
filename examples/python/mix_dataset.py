#!/usr/bin/env python3
"""Lays a noise bed under every utterance of a folder, as a speech data set
is augmented: each .wav file (of any case) under UTTERANCES mixed with
NOISE into OUTPUT/, keeping the folder layout, on every processor, with a
progress line on stderr.

    python3 mix_dataset.py corpus/clean noise/cafe.wav corpus/noisy

Run again, only the utterances changed since are mixed again (update=True).
A noise bed that cannot be read stops it before any file is written."""

import sys
from pathlib import Path

import corvane


def main(utterances: Path, noise: Path, output: Path) -> int:
    pairs = []
    # Files named .wav in any case (UPPER.WAV too), never a folder so named.
    found = (path for path in utterances.rglob("*") if path.suffix.lower() == ".wav" and path.is_file())
    for utterance in sorted(found):
        target = output / utterance.relative_to(utterances)
        target.parent.mkdir(parents=True, exist_ok=True)
        pairs.append((utterance, noise, target))

    done = 0

    def progress(pair, result):
        nonlocal done
        done += 1
        print(f"\r{done}/{len(pairs)} mixed", end="", file=sys.stderr, flush=True)

    try:
        result = corvane.batch(pairs, update=True, progress=progress)
    except corvane.Error as error:
        print(f"mix_dataset: {error}", file=sys.stderr)
        return 1
    print(file=sys.stderr)
    for _, message in result.problems:
        print(f"mix_dataset: {message}", file=sys.stderr)
    print(f"{result.written} written, {result.unmixed} unmixed, {result.failed} failed, "
          f"{result.up_to_date} up to date", file=sys.stderr)
    return 1 if result.failed else 3 if result.unmixed else 0


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    sys.exit(main(Path(sys.argv[1]), Path(sys.argv[2]), Path(sys.argv[3])))
