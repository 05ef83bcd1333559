"""Mixes two PCM WAVE files, the second into the first, as the corvane tool
does: the same bytes, the same statuses, the same words.

    import corvane
    result = corvane.write("speech.wav", "noise.wav", "mixed.wav")
    if not result.mixed:
        print(result.message)   # written, but without the noise: why

Paths are str, bytes or any os.PathLike; a name that is not UTF-8 reaches
the file system as the same bytes (os.fsencode). Every function may be
called from many threads at once, and the interpreter's lock is let go
during the mix.
"""

import os
import threading
from dataclasses import dataclass, field
from typing import Callable, Iterable, List, Optional, Tuple

from . import _library
from ._library import FAILED, MIXED, UNMIXED, PathArgument

__all__ = ["write", "play", "batch", "Result", "BatchResult", "Error", "MIXED", "UNMIXED", "FAILED"]

Pair = Tuple[PathArgument, PathArgument, PathArgument]


class Error(Exception):
    """Nothing was written or played. The text is the tool's message;
    `status` is 1, the tool's exit status."""

    def __init__(self, message: str, status: int = FAILED) -> None:
        super().__init__(message)
        self.message = message
        self.status = status


@dataclass(frozen=True)
class Result:
    """What went out: status 0 (MIXED) when SECOND was mixed in, 3
    (UNMIXED) when FIRST went out alone, with the tool's message saying
    why; the message is empty when mixed."""

    status: int
    message: str = ""

    @property
    def mixed(self) -> bool:
        return self.status == MIXED


@dataclass
class BatchResult:
    """How the pairs of a batch went, as `corvane batch` counts them;
    `problems` holds each unmixed or failed pair with the tool's message."""

    written: int = 0
    unmixed: int = 0
    failed: int = 0
    up_to_date: int = 0
    problems: List[Tuple[Pair, str]] = field(default_factory=list)


# Results are immutable, so every mix can share one.
_MIXED_RESULT = Result(MIXED)


def _outcome(status: int, message: str) -> Result:
    if status == MIXED:
        return _MIXED_RESULT
    if status == FAILED:
        raise Error(message)
    return Result(status, message)


def write(first: PathArgument, second: PathArgument, output: PathArgument) -> Result:
    """Mixes `second` into `first` and writes the mix to `output`, which is
    replaced only once the whole file is written. Raises Error when nothing
    was written; `output` is then left as it was."""
    return _outcome(*_library.write(_library.name(first), _library.name(second), _library.name(output)))


def play(first: PathArgument, second: PathArgument) -> Result:
    """Mixes `second` into `first` and plays the mix on the default audio
    output, returning once it has been heard to its end. Raises Error when
    nothing was played."""
    return _outcome(*_library.play(_library.name(first), _library.name(second)))


def _up_to_date(first: bytes, second: bytes, output: bytes) -> bool:
    # As make and `corvane batch --update` judge: OUTPUT changed after both inputs.
    try:
        made = os.stat(output).st_mtime_ns
        return all(os.stat(source).st_mtime_ns < made for source in (first, second))
    except OSError:
        return False


def _output_key(output: bytes) -> tuple:
    # Two names of one file are one OUTPUT, as `corvane batch` judges: an
    # absolute name and a relative one, a name through a linked folder. The
    # file's identity where it or its folder exists; else the name.
    try:
        info = os.stat(output)
        return (info.st_dev, info.st_ino, b"")
    except (OSError, ValueError):
        pass
    folder, file_name = os.path.split(output)
    if file_name:
        try:
            info = os.stat(folder or b".")
            return (info.st_dev, info.st_ino, file_name)
        except (OSError, ValueError):
            pass
    return (os.path.normpath(os.path.abspath(output)),)


def batch(
    pairs: Iterable[Pair],
    *,
    jobs: Optional[int] = None,
    update: bool = False,
    progress: Optional[Callable[[Pair, Optional[Result]], None]] = None,
) -> BatchResult:
    """Mixes each (first, second, output) of `pairs` as write does, `jobs`
    pairs at once on threads (by default one a processor).

    Everything the pairs share is checked before the first pair: each
    distinct SECOND must load as PCM WAVE, and no two pairs may write one
    OUTPUT; otherwise Error (or ValueError for the pairs themselves) is
    raised and nothing is written. With `update`, a pair whose OUTPUT is
    newer than both its inputs is counted up to date and left alone.
    `progress`, when given, is told of each finished pair, one call at a
    time from the worker threads: the pair and its Result, or None for a
    pair up to date. A pair that failed counts as failed; it raises
    nothing."""
    if jobs is not None and jobs < 1:
        raise ValueError("jobs must be at least 1")
    listed = list(pairs)
    names = [tuple(_library.name(path) for path in pair) for pair in listed]
    if any(len(pair) != 3 for pair in names):
        raise ValueError("each pair is (first, second, output)")
    written_by = {}
    for index, (_, _, output) in enumerate(names):
        key = _output_key(output)
        if key in written_by:
            raise ValueError(f"pairs {written_by[key] + 1} and {index + 1} both write {os.fsdecode(output)}")
        written_by[key] = index
    for second in dict.fromkeys(pair[1] for pair in names):
        status, message = _library.check(second)
        if status != MIXED:
            raise Error(message)

    result = BatchResult()
    lock = threading.Lock()
    next_index = iter(range(len(names)))
    raised: List[BaseException] = []  # by progress, or an interrupt: no new pair starts after it

    def work() -> None:
        while True:
            with lock:
                index = None if raised else next(next_index, None)
            if index is None:
                return
            first, second, output = names[index]
            told: Optional[Result] = None
            if not (update and _up_to_date(first, second, output)):
                told = Result(*_library.write(first, second, output))
            with lock:
                if told is None:
                    result.up_to_date += 1
                elif told.status == MIXED:
                    result.written += 1
                else:
                    if told.status == UNMIXED:
                        result.unmixed += 1
                    else:
                        result.failed += 1
                    result.problems.append((listed[index], told.message))
                if progress is not None and not raised:
                    try:
                        progress(listed[index], told)
                    except BaseException as error:  # told to the caller, after the workers end
                        raised.append(error)

    workers = [threading.Thread(target=work) for _ in range(max(1, min(jobs or os.cpu_count() or 1, len(names))))]
    for worker in workers:
        worker.start()
    try:
        for worker in workers:
            worker.join()
    except BaseException as interrupt:  # Ctrl-C: no new pair starts, those in flight finish
        raised.append(interrupt)
        for worker in workers:
            worker.join()
    if raised:
        raise raised[0]
    return result
