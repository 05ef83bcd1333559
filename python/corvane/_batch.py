"""Many pairs at once, as `corvane batch` runs them."""

import os
import threading
from typing import Callable, Iterable, List, Optional, Tuple

from . import _library
from ._library import MIXED, UNMIXED
from ._results import BatchResult, Error, Pair, Result


def _names_of(place: int, pair: object) -> Tuple[bytes, bytes, bytes]:
    # A str is a sequence of names too: 'abc' would be the pair (a, b, c).
    if isinstance(pair, (str, bytes, bytearray, os.PathLike)):
        raise TypeError(f"pair {place} is {pair!r}, not (first, second, output)")
    try:
        names = tuple(pair)
    except TypeError:
        raise TypeError(f"pair {place} is {pair!r}, not (first, second, output)") from None
    if len(names) != 3:
        raise TypeError(f"pair {place} has {len(names)} names, not three (first, second, output): {pair!r}")
    try:
        return tuple(_library.name(path) for path in names)
    except (TypeError, ValueError) as error:
        raise type(error)(f"pair {place}: {error}") from None


def _workers(jobs: Optional[int]) -> int:
    if jobs is None:
        return os.cpu_count() or 1
    # bool is an int to Python, but jobs=True is a mistake, not 1.
    if not isinstance(jobs, int) or isinstance(jobs, bool):
        raise TypeError(f"jobs must be a positive int or None, not {type(jobs).__name__} {jobs!r}")
    if jobs < 1:
        raise ValueError(f"jobs must be at least 1, not {jobs}")
    return jobs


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
    nothing. TypeError for a pair that is not three names or `jobs` that is
    not an int; ValueError for `jobs` below 1."""
    workers_wanted = _workers(jobs)
    listed = list(pairs)
    names = [_names_of(place, pair) for place, pair in enumerate(listed, 1)]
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

    workers = [threading.Thread(target=work) for _ in range(max(1, min(workers_wanted, len(names))))]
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
