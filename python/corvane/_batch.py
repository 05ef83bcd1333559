"""Many pairs at once: the library's batch, as `corvane batch` runs it."""

import os
from typing import Callable, Iterable, List, Optional, Tuple

from . import _library, _mix, _stoppable
from ._library import Status
from ._results import BatchInterrupted, BatchResult, Pair, Result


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


def _jobs(jobs: Optional[int]) -> int:
    if jobs is None:
        return 0  # the library's: one a processor this process may use
    # bool is an int to Python, but jobs=True is a mistake, not 1.
    if not isinstance(jobs, int) or isinstance(jobs, bool):
        raise TypeError(f"jobs must be a positive int or None, not {type(jobs).__name__} {jobs!r}")
    if jobs < 1:
        raise ValueError(f"jobs must be at least 1, not {jobs}")
    return jobs


def batch(
    pairs: Iterable[Pair],
    *,
    jobs: Optional[int] = None,
    update: bool = False,
    progress: Optional[Callable[[Pair, Optional[Result]], None]] = None,
    convert: bool = False,
    unmixed: str = "copy",
    ledger: Optional[_library.PathArgument] = None,
) -> BatchResult:
    """Mixes each (first, second, output) of `pairs` as write does, `jobs`
    pairs at once on the library's threads (by default one a processor),
    each distinct SECOND read once.

    Everything the pairs share is checked before the first pair: each
    distinct SECOND must load and be mixable, and no two pairs may write
    one OUTPUT; otherwise Error is raised and nothing is written. With
    `update`, a pair whose OUTPUT the ledger says was mixed from these
    inputs, as they are now, with these options is counted up to date and
    left alone; every batch notes in the ledger what it wrote (`ledger`, a
    folder: by default .corvane-made in the current folder, as the tool's).
    `unmixed="skip"` writes nothing for a pair that cannot be mixed, which
    still counts as unmixed; "copy" (the default) writes its first alone. `progress`, when given, is told of each finished pair from the
    worker that ran it, with no lock held: the pair and its Result, or None
    for a pair up to date. An exception from it stops the batch as Ctrl-C
    does and is raised once the pairs in flight are finished. A pair that
    failed counts as failed; it raises nothing.

    Ctrl-C lets the pairs in flight finish, starts no new one, and raises
    BatchInterrupted (a KeyboardInterrupt) whose `result` holds the counts
    so far. TypeError for a pair that is not three names or `jobs` that is
    not an int; ValueError for `jobs` below 1 or a NUL in a name."""
    workers = _jobs(jobs)
    job_unmixed = _library.unmixed_choice(unmixed)
    ledger_name = _library.name(ledger) if ledger is not None else None
    listed = list(pairs)
    names = [_names_of(place, pair) for place, pair in enumerate(listed, 1)]
    problems: List[Tuple[int, str]] = []
    raised: List[BaseException] = []

    def run(stop) -> Tuple[_library.Told, object]:
        def done(index, status, file, reason, up_to_date, message) -> None:
            # No lock: the interpreter's makes each append whole.
            try:
                if status != Status.MIXED:
                    problems.append((index, message))
                if progress is not None and not raised:
                    told = None if up_to_date else _mix.result_of(status, file, reason, message)
                    progress(listed[index], told)
            except BaseException as error:  # raised to the caller once the batch ends
                raised.append(error)
                stop.value = 1

        # Without `progress` only the pairs not mixed are needed, for the result.
        return _library.batch(names, _library.plan(convert, stop, job_unmixed), workers, update, done,
                              progress is not None, ledger_name)

    (told, counts), interrupt = _stoppable.run(run)
    result = BatchResult(counts.written, counts.unmixed, counts.failed, counts.upToDate,
                         [(listed[index], message) for index, message in sorted(problems)])
    if raised:
        raise raised[0]
    if interrupt is not None:
        if isinstance(interrupt, KeyboardInterrupt):
            raise BatchInterrupted(result) from None
        raise interrupt
    if told[0] != Status.MIXED and not any((result.written, result.unmixed, result.failed, result.up_to_date)):
        _mix.result(told)  # refused before the first pair: raises its Error
    return result
