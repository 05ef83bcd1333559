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

from . import _library
from ._batch import batch
from ._library import File, Reason, Status
from ._mix import play, write
from ._results import BatchInterrupted, BatchResult, Error, Result

__version__ = _library.VERSION
MIXED, FAILED, UNMIXED = Status.MIXED, Status.FAILED, Status.UNMIXED

__all__ = [
    "write", "play", "batch", "Result", "BatchResult", "Error", "BatchInterrupted", "Status", "File", "Reason",
    "MIXED", "UNMIXED", "FAILED",
]
