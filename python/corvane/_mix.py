"""One pair: written to a file, or played."""

from . import _library, _stoppable
from ._library import File, PathArgument, Reason, Status
from ._results import Error, Result

# Results are immutable, so every mix can share one.
_MIXED_RESULT = Result(Status.MIXED)

# A plan without a stop flag is only read: every write shares one.
_PLANS = {
    (convert, unmixed): _library.plan(convert, unmixed=unmixed)
    for convert in (False, True)
    for unmixed in ("copy", "skip")
}


def result_of(status: int, file: int, reason: int, message: str) -> Result:
    """The Result of what the library told, whatever the status."""
    if status == Status.MIXED:
        return _MIXED_RESULT
    return Result(Status(status), message, File(file), Reason(reason))


def result(told: _library.Told) -> Result:
    """The Result of a pair that went out, or the Error raised when nothing did."""
    found = result_of(*told)
    if found.status in (Status.MIXED, Status.UNMIXED):
        return found
    raise Error(found.message, found.status, found.file, found.reason)


def write(
    first: PathArgument, second: PathArgument, output: PathArgument, *, convert: bool = False, unmixed: str = "copy"
) -> Result:
    """Mixes `second` into `first` and writes the mix to `output`, which is
    replaced only once the whole file is written. With `convert`, a SECOND
    of another rate, channel count or width is brought to FIRST's format
    first, as `corvane write --convert` does. A pair that cannot be mixed
    writes `first` alone with `unmixed="copy"` (the default), nothing with
    "skip"; either way its Result is UNMIXED. Raises Error when nothing was
    written for another cause; `output` is then left as it was."""
    names = _library.name(first), _library.name(second), _library.name(output)
    return result(_library.mix(*names, _PLANS[bool(convert), _library.unmixed_choice(unmixed)]))


def play(first: PathArgument, second: PathArgument, *, convert: bool = False) -> Result:
    """Mixes `second` into `first` (with `convert`, as write) and plays the
    mix on the default audio output, returning once it has been heard to
    its end. Raises Error when nothing was played; Ctrl-C stops the sound
    at once and raises KeyboardInterrupt."""
    first, second = _library.name(first), _library.name(second)
    told, interrupt = _stoppable.run(lambda stop: _library.mix(first, second, None, _library.plan(convert, stop)))
    if interrupt is not None:
        raise interrupt
    return result(told)
