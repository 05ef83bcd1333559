"""The library inside the package: its C interface as ctypes declares it,
the values its header defines, and calls that return plain values.

ctypes lets go of the interpreter's lock during each call, so calls from
many threads run at once; the library is safe for that."""

import ctypes
import enum
import os
import sys
from typing import Callable, List, Optional, Tuple, Union

from . import _load

PathArgument = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]

_library = _load.library()


# The values of include/corvane.h, once; a test holds them to the header.
class Status(enum.IntEnum):
    """The tool's exit statuses (CORVANE_MIXED ...)."""

    MIXED = 0
    FAILED = 1
    USAGE = 2
    UNMIXED = 3


class File(enum.IntEnum):
    """Which file a result is about (enum CorvaneFile)."""

    NONE = 0
    FIRST = 1
    SECOND = 2
    OUTPUT = 3
    DEVICE = 4
    LIST = 5


class Reason(enum.IntEnum):
    """Why, as a stable code to branch on (enum CorvaneReason)."""

    NONE = 0
    MISSING = 1
    NOT_WAVE = 2
    NOT_PCM = 3
    WIDTH_NOT_MIXED = 4
    FORMATS_DIFFER = 5
    READ_ERROR = 6
    WRITE_ERROR = 7
    NO_DEVICE = 8
    INTERRUPTED = 9
    DEVICE_FAILED = 10
    DUPLICATE_OUTPUT = 11
    BAD_NAME = 12
    BAD_PLAN = 13
    SILENT = 14
    NOT_PLACED = 15
    OUT_OF_REACH = 16


class _Plan(ctypes.Structure):
    _fields_ = [
        ("size", ctypes.c_size_t),
        ("convert", ctypes.c_int),
        ("words", ctypes.c_int),
        ("stop", ctypes.POINTER(ctypes.c_int)),
        ("gain", ctypes.c_char_p),
        ("snr", ctypes.c_char_p),
        ("at", ctypes.c_char_p),
        ("offset", ctypes.c_char_p),
        ("loop", ctypes.c_int),
        ("seed", ctypes.c_ulonglong),
        ("rule", ctypes.c_int),
        ("unmixed", ctypes.c_int),
    ]


class _Outcome(ctypes.Structure):
    _fields_ = [
        ("size", ctypes.c_size_t),
        ("status", ctypes.c_int),
        ("file", ctypes.c_int),
        ("reason", ctypes.c_int),
        ("messageLength", ctypes.c_size_t),
    ]


class _BatchOptions(ctypes.Structure):
    _fields_ = [
        ("size", ctypes.c_size_t),
        ("jobs", ctypes.c_uint),
        ("update", ctypes.c_int),
        ("shardIndex", ctypes.c_ulonglong),
        ("shardCount", ctypes.c_ulonglong),
        ("ledger", ctypes.c_char_p),
    ]


class _BatchCounts(ctypes.Structure):
    _fields_ = [
        ("size", ctypes.c_size_t),
        ("written", ctypes.c_ulonglong),
        ("unmixed", ctypes.c_ulonglong),
        ("failed", ctypes.c_ulonglong),
        ("upToDate", ctypes.c_ulonglong),
    ]


# The library's calling convention: stdcall on 32-bit Windows, where
# WINFUNCTYPE means it; the same as CFUNCTYPE on every other Windows.
_CALLBACK = ctypes.WINFUNCTYPE if sys.platform == "win32" else ctypes.CFUNCTYPE
_PairDone = _CALLBACK(
    None, ctypes.c_void_p, ctypes.c_size_t, ctypes.POINTER(_Outcome), ctypes.c_int, ctypes.c_char_p
)


def _declare(name: str, result, *arguments):
    function = getattr(_library, name)
    function.restype = result
    function.argtypes = list(arguments)
    return function


_text = ctypes.c_char_p
_buffer = ctypes.c_char_p  # a ctypes string buffer passes as one
_version = _declare("CorvaneVersion", _text)
_mix = _declare(
    "CorvaneMix", ctypes.c_int, _text, _text, _text, ctypes.POINTER(_Plan), ctypes.POINTER(_Outcome), _buffer,
    ctypes.c_size_t,
)
_batch_new = _declare("CorvaneBatchNew", ctypes.c_void_p, ctypes.POINTER(_Plan))
_batch_add = _declare("CorvaneBatchAdd", ctypes.c_int, ctypes.c_void_p, _text, _text, _text)
_batch_run = _declare(
    "CorvaneBatchRun", ctypes.c_int, ctypes.c_void_p, ctypes.POINTER(_BatchOptions), _PairDone, ctypes.c_void_p,
    ctypes.POINTER(_BatchCounts), ctypes.POINTER(_Outcome), _buffer, ctypes.c_size_t,
)
_batch_free = _declare("CorvaneBatchFree", None, ctypes.c_void_p)

VERSION = _version().decode("ascii")

_ENCODING = sys.getfilesystemencoding()
_ENCODE_ERRORS = sys.getfilesystemencodeerrors()


def name(path: PathArgument) -> bytes:
    """The bytes the library takes for a path: os.fsencode's, so a name that
    is not UTF-8 on Linux reaches the file system as the same bytes.
    ValueError for a NUL in it, as open() raises."""
    # The two usual kinds without os.fsencode's calls: a loop of many small
    # writes pays for each.
    kind = type(path)
    if kind is str:
        encoded = path.encode(_ENCODING, _ENCODE_ERRORS)
    elif kind is bytes:
        encoded = path
    else:
        encoded = os.fsencode(path)
    # The library reads up to the first NUL: the name would be cut short.
    if b"\0" in encoded:
        raise ValueError(f"embedded null byte in the name {path!r}")
    return encoded


# What a pair that cannot be mixed writes, as CorvaneUnmixed numbers it.
_UNMIXED = {"copy": 0, "skip": 1}


def unmixed_choice(unmixed: object) -> str:
    """`unmixed` if it is one of the choices; ValueError if not."""
    if not isinstance(unmixed, str) or unmixed not in _UNMIXED:
        raise ValueError(f'unmixed must be "copy" or "skip", not {unmixed!r}')
    return unmixed


def plan(convert: bool, stop: Optional[ctypes.c_int] = None, unmixed: str = "copy") -> _Plan:
    """The options of a job; `stop`, when given, ends it once set to 1."""
    made = _Plan(ctypes.sizeof(_Plan), int(convert), 0, ctypes.pointer(stop) if stop is not None else None)
    made.unmixed = _UNMIXED[unmixed_choice(unmixed)]
    return made


# What a call tells: status, file, reason, and the whole message.
Told = Tuple[int, int, int, str]


def _room(name_bytes: int) -> int:
    # A message names each file a few times, each byte at worst escaped to
    # four: room for that, so that a message is whole the first time.
    return 4096 + 32 * name_bytes


def _told(status: int, outcome: _Outcome, buffer: ctypes.Array) -> Told:
    message = "" if outcome.messageLength == 0 else buffer.value.decode("utf-8", "replace")
    return status, outcome.file, outcome.reason, message


def mix(first: bytes, second: bytes, output: Optional[bytes], job_plan: _Plan) -> Told:
    """Writes the mix to `output`, or plays it when that is None."""
    size = _room(len(first) + len(second) + len(output or b""))
    while True:
        outcome = _Outcome(ctypes.sizeof(_Outcome))
        buffer = ctypes.create_string_buffer(size)
        status = _mix(first, second, output, job_plan, outcome, buffer, size)
        # Cut: a write is asked again, which replaces OUTPUT with the same
        # bytes or again writes nothing. A play would be heard twice.
        if outcome.messageLength < size or output is None:
            return _told(status, outcome, buffer)
        size = outcome.messageLength + 1


# Told of a finished pair: its place, status, file, reason, whether it was
# up to date, and its message.
PairTold = Callable[[int, int, int, int, bool, str], None]


def batch(
    pairs: List[Tuple[bytes, bytes, bytes]],
    job_plan: _Plan,
    jobs: int,
    update: bool,
    done: PairTold,
    ledger: Optional[bytes] = None,
) -> Tuple[Told, _BatchCounts]:
    """Runs the pairs as one batch of the library's; `jobs` 0 is one a
    processor. `done` is called from the library's workers."""

    def told(context, index, outcome, up_to_date, message):
        found = outcome.contents
        done(index, found.status, found.file, found.reason, bool(up_to_date), message.decode("utf-8", "replace"))

    callback = _PairDone(told)
    # A refusal names at most two pairs.
    size = _room(2 * max((sum(map(len, pair)) for pair in pairs), default=0))
    while True:
        handle = _batch_new(job_plan)
        if not handle:
            raise MemoryError("no memory for a batch")
        try:
            for first, second, output in pairs:
                if _batch_add(handle, first, second, output) != Status.MIXED:
                    raise MemoryError("no memory for a batch's pairs")
            options = _BatchOptions(ctypes.sizeof(_BatchOptions), jobs, int(update), 0, 0, ledger)
            counts = _BatchCounts(ctypes.sizeof(_BatchCounts))
            outcome = _Outcome(ctypes.sizeof(_Outcome))
            buffer = ctypes.create_string_buffer(size)
            status = _batch_run(handle, options, callback, None, counts, outcome, buffer, size)
        finally:
            _batch_free(handle)
        # Only a batch refused before its first pair says much; asked again,
        # it again writes nothing.
        ran = counts.written + counts.unmixed + counts.failed + counts.upToDate
        if outcome.messageLength < size or ran:
            return _told(status, outcome, buffer), counts
        size = outcome.messageLength + 1
