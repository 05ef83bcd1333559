"""One pair: written to a file, or played."""

from . import _library
from ._library import FAILED, MIXED, PathArgument
from ._results import Error, Result

# Results are immutable, so every mix can share one.
_MIXED_RESULT = Result(MIXED)


def outcome(status: int, message: str) -> Result:
    """The Result of a call that wrote or played, or the Error it raises."""
    if status == MIXED:
        return _MIXED_RESULT
    if status == FAILED:
        raise Error(message)
    return Result(status, message)


def write(first: PathArgument, second: PathArgument, output: PathArgument) -> Result:
    """Mixes `second` into `first` and writes the mix to `output`, which is
    replaced only once the whole file is written. Raises Error when nothing
    was written; `output` is then left as it was."""
    return outcome(*_library.write(_library.name(first), _library.name(second), _library.name(output)))


def play(first: PathArgument, second: PathArgument) -> Result:
    """Mixes `second` into `first` and plays the mix on the default audio
    output, returning once it has been heard to its end. Raises Error when
    nothing was played."""
    return outcome(*_library.play(_library.name(first), _library.name(second)))
