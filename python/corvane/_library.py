"""The library inside the package, and its reporting entry points.

ctypes lets go of the interpreter's lock during each call, so calls from
many threads run at once; the library is safe for that."""

import ctypes
import os
import sys
import threading
from pathlib import Path
from typing import Tuple, Union

PathArgument = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]

MIXED = 0
FAILED = 1
UNMIXED = 3

# Enough for the longest two names a message holds; a longer message comes
# back cut between two characters.
_MESSAGE_BYTES = 16384

_library = ctypes.CDLL(str(Path(__file__).with_name("libcorvane.so")))

_write = _library.CorvaneWriteReport
_write.argtypes = [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_char_p, ctypes.c_char_p, ctypes.c_size_t]
_write.restype = ctypes.c_int

_play = _library.CorvanePlayReport
_play.argtypes = [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_char_p, ctypes.c_size_t]
_play.restype = ctypes.c_int

_check = _library.CorvaneCheckSound
_check.argtypes = [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_size_t]
_check.restype = ctypes.c_int

_buffers = threading.local()


def _buffer() -> ctypes.Array:
    buffer = getattr(_buffers, "message", None)
    if buffer is None:
        buffer = _buffers.message = ctypes.create_string_buffer(_MESSAGE_BYTES)
    return buffer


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


def _told(status: int, buffer: ctypes.Array) -> Tuple[int, str]:
    # A mix tells nothing: its empty message is not read back.
    return status, "" if status == MIXED else buffer.value.decode("utf-8", "replace")


def write(first: bytes, second: bytes, output: bytes) -> Tuple[int, str]:
    buffer = _buffer()
    return _told(_write(first, second, output, buffer, _MESSAGE_BYTES), buffer)


def play(first: bytes, second: bytes) -> Tuple[int, str]:
    buffer = _buffer()
    return _told(_play(first, second, buffer, _MESSAGE_BYTES), buffer)


def check(sound: bytes) -> Tuple[int, str]:
    buffer = _buffer()
    return _told(_check(sound, buffer, _MESSAGE_BYTES), buffer)
