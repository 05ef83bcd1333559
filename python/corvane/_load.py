"""The library that the wheel carries beside the package, for the platform
it runs on: libcorvane.so on Linux, corvane.dll on Windows."""

import ctypes
import functools
import sys
from pathlib import Path


def library_file(platform: str = sys.platform) -> Path:
    """Where the package's library lies on `platform` (a sys.platform)."""
    return Path(__file__).with_name("corvane.dll" if platform == "win32" else "libcorvane.so")


@functools.lru_cache(maxsize=None)
def library() -> ctypes.CDLL:
    """The package's library, loaded once for the process."""
    path = library_file()
    if not path.is_file():
        raise ImportError(f"corvane: {path.name} is not in {path.parent}: this wheel was made for another platform")
    # The exports are __stdcall on 32-bit Windows, which WinDLL calls (on
    # 64-bit Windows both are the one convention).
    loader = ctypes.WinDLL if sys.platform == "win32" else ctypes.CDLL
    return loader(str(path))
