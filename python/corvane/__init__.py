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

from ._batch import batch
from ._library import FAILED, MIXED, UNMIXED
from ._mix import play, write
from ._results import BatchResult, Error, Result

__all__ = ["write", "play", "batch", "Result", "BatchResult", "Error", "MIXED", "UNMIXED", "FAILED"]
