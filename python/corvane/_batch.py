"""Many pairs at once: the library's batch, as `corvane batch` runs it."""

import os
from typing import Callable, Iterable, List, Optional, Tuple

from . import _controls, _library, _mix, _stoppable
from ._controls import Number, OffsetArgument, SnrArgument
from ._library import Status
from ._results import BatchInterrupted, BatchResult, Pair, Result


def _pair_of(place: int, pair: object, keywords: dict, convert: bool, unmixed: str) -> _library.BatchPair:
    """The names of a pair, and its own plan when it gives a mapping of keywords."""
    # A str is a sequence of names too: 'abc' would be the pair (a, b, c).
    if isinstance(pair, (str, bytes, bytearray, os.PathLike)):
        raise TypeError(f"pair {place} is {pair!r}, not (first, second, output)")
    try:
        items = tuple(pair)
    except TypeError:
        raise TypeError(f"pair {place} is {pair!r}, not (first, second, output)") from None
    if len(items) not in (3, 4):
        raise TypeError(
            f"pair {place} has {len(items)} items, not three names (first, second, output) and maybe a mapping: {pair!r}"
        )
    try:
        first, second, output = (_library.name(path) for path in items[:3])
        if len(items) == 3:
            return first, second, output, None
        own = _controls.pair_controls(keywords, _controls.keywords_of(items[3]))
        return first, second, output, _library.plan(convert, None, own, unmixed)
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
    gain_db: Optional[Number] = None,
    snr_db: SnrArgument = None,
    at: Optional[Number] = None,
    offset: OffsetArgument = None,
    loop: bool = False,
    seed: Optional[int] = None,
    rule: str = "headroom",
    convert: bool = False,
    unmixed: str = "copy",
    ledger: Optional[_library.PathArgument] = None,
) -> BatchResult:
    """Mixes each (first, second, output) of `pairs` as write does, `jobs`
    pairs at once on the library's threads (by default one a processor),
    each distinct SECOND read once.

    The keywords gain_db ... rule and convert are write's, for every pair.
    A pair may carry a fourth item, a mapping of those keywords but
    convert, {"snr_db": 5, "at": 1.5}: that pair's own values, over the
    batch's (its snr_db replaces the batch's gain_db, and its gain_db the
    batch's snr_db); it cannot unset one of the batch's (ValueError). A
    pair's random draws (a range of snr_db, offset "random") depend only
    on the seed and its names, never on `jobs` or the order.

    Everything the pairs share is checked before the first pair: each
    distinct SECOND must load and be mixable, and no two pairs may write
    one OUTPUT; otherwise Error is raised and nothing is written. With
    `update`, a pair whose OUTPUT the ledger says was mixed from these
    inputs, as they are now, with these options is counted up to date and
    left alone; every batch notes in the ledger what it wrote (`ledger`, a
    folder: by default .corvane-made in the current folder, as the tool's).
    `unmixed="skip"` writes nothing for a pair that cannot be mixed, which
    still counts as unmixed; "copy" (the default) writes its first alone.
    `progress`, when given, is told of each finished pair from the worker
    that ran it, with no lock held: the pair and its Result, or None
    for a pair up to date. An exception from it stops the batch as Ctrl-C
    does and is raised once the pairs in flight are finished. A pair that
    failed counts as failed; it raises nothing.

    Ctrl-C lets the pairs in flight finish, starts no new one, and raises
    BatchInterrupted (a KeyboardInterrupt) whose `result` holds the counts
    so far. TypeError for a pair that is not three names (and a mapping),
    a keyword of the wrong type or `jobs` that is not an int; ValueError
    for `jobs` below 1, a value out of range (with the tool's words) or a
    NUL in a name; nothing is written then."""
    workers = _jobs(jobs)
    job_unmixed = _library.unmixed_choice(unmixed)
    ledger_name = _library.name(ledger) if ledger is not None else None
    keywords = dict(gain_db=gain_db, snr_db=snr_db, at=at, offset=offset, loop=loop, seed=seed, rule=rule)
    controls = _controls.controls(**keywords)
    listed = list(pairs)
    given = [_pair_of(place, pair, keywords, convert, job_unmixed) for place, pair in enumerate(listed, 1)]
    problems: List[Tuple[int, str]] = []
    raised: List[BaseException] = []

    def run(stop) -> Tuple[_library.Told, object]:
        def done(index, told, up_to_date) -> None:
            # No lock: the interpreter's makes each append whole.
            try:
                if told.status != Status.MIXED:
                    problems.append((index, told.message))
                if progress is not None and not raised:
                    progress(listed[index], None if up_to_date else _mix.result_of(told))
            except BaseException as error:  # raised to the caller once the batch ends
                raised.append(error)
                stop.value = 1

        # Without `progress` only the pairs not mixed are needed, for the result.
        return _library.batch(given, _library.plan(convert, stop, controls, job_unmixed), workers, update, done,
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
    if told.status != Status.MIXED and not any((result.written, result.unmixed, result.failed, result.up_to_date)):
        _mix.result(told)  # refused before the first pair: raises its Error or ValueError
    return result
