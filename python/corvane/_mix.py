"""One pair: written to a file, or played."""

from typing import Optional

from . import _controls, _library, _stoppable
from ._controls import Number, OffsetArgument, SnrArgument
from ._library import File, PathArgument, Reason, Status
from ._results import Error, Result

# A plan without a stop flag or controls is only read: such writes share one.
_PLANS = {
    (convert, unmixed): _library.plan(convert, unmixed=unmixed)
    for convert in (False, True)
    for unmixed in ("copy", "skip")
}


# Results are immutable, so every plain mix can share one.
_MIXED_RESULT = Result(Status.MIXED)
_NOTHING_DONE = _library.Told(Status.MIXED, File.NONE, Reason.NONE, "")[4:]


def result_of(told: _library.Told) -> Result:
    """The Result of what the library told, whatever the status."""
    if told.status == Status.MIXED and told[4:] == _NOTHING_DONE:
        return _MIXED_RESULT
    return Result(Status(told.status), told.message, File(told.file), Reason(told.reason), *told[4:])


def result(told: _library.Told) -> Result:
    """The Result of a pair that went out, or what is raised when nothing
    did: ValueError for a value the plan cannot take, else Error."""
    found = result_of(told)
    if found.status in (Status.MIXED, Status.UNMIXED):
        return found
    # A batch refuses a pair's value with FAILED, but for the same reason.
    if found.status == Status.USAGE or found.reason == Reason.BAD_PLAN:
        raise ValueError(_controls.in_keywords(found.message))
    raise Error(found.message, found.status, found.file, found.reason)


def plan_of(convert: bool, controls: _controls.Controls, stop=None, unmixed: str = "copy") -> _library._Plan:
    if stop is None and controls == _controls.NONE:
        return _PLANS[bool(convert), _library.unmixed_choice(unmixed)]
    return _library.plan(convert, stop, controls, unmixed)


def write(
    first: PathArgument,
    second: PathArgument,
    output: PathArgument,
    *,
    gain_db: Optional[Number] = None,
    snr_db: SnrArgument = None,
    at: Optional[Number] = None,
    offset: OffsetArgument = None,
    loop: bool = False,
    seed: Optional[int] = None,
    rule: str = "headroom",
    convert: bool = False,
    unmixed: str = "copy",
) -> Result:
    """Mixes `second` into `first` and writes the mix to `output`, which is
    replaced only once the whole file is written. With `convert`, a SECOND
    of another rate, channel count or width is brought to FIRST's format
    first, as `corvane write --convert` does.

    The keywords are the tool's options of the same names: `gain_db`
    scales SECOND by 10^(gain_db/20); `snr_db` chooses the gain that gives
    that signal-to-noise ratio where SECOND sounds, or draws it from a
    (low, high) range; `at` is the seconds into FIRST where SECOND starts,
    `offset` the seconds into SECOND it is read from, or "random"; `loop`
    repeats SECOND to FIRST's end; `seed` feeds every draw (default 0);
    `rule` is "headroom" (the default, today's mix) or "add" (the plain
    sum, saturated). Numbers are int or float, passed on exactly. A pair
    that cannot be mixed writes `first` alone with `unmixed="copy"` (the
    default), nothing with "skip"; either way its Result is UNMIXED.

    Raises Error when nothing was written for another cause; `output` is
    then left as it was. TypeError for a keyword of the wrong type,
    ValueError for a value out of range, with the tool's words; nothing is
    touched then."""
    controls = _controls.controls(gain_db, snr_db, at, offset, loop, seed, rule)
    names = _library.name(first), _library.name(second), _library.name(output)
    return result(_library.mix(*names, plan_of(convert, controls, unmixed=unmixed)))


def play(
    first: PathArgument,
    second: PathArgument,
    *,
    gain_db: Optional[Number] = None,
    snr_db: SnrArgument = None,
    at: Optional[Number] = None,
    offset: OffsetArgument = None,
    loop: bool = False,
    seed: Optional[int] = None,
    rule: str = "headroom",
    convert: bool = False,
) -> Result:
    """Mixes `second` into `first` (with the keywords and `convert`, as
    write) and plays the mix on the default audio output, returning once it
    has been heard to its end. Raises Error when nothing was played; Ctrl-C
    stops the sound at once and raises KeyboardInterrupt."""
    controls = _controls.controls(gain_db, snr_db, at, offset, loop, seed, rule)
    first, second = _library.name(first), _library.name(second)
    told, interrupt = _stoppable.run(lambda stop: _library.mix(first, second, None, plan_of(convert, controls, stop)))
    if interrupt is not None:
        raise interrupt
    return result(told)
