"""The package's choice of its library: the one beside it, of the platform
it runs on. No Windows Python runs here, so the Windows choice is checked
against the Windows wheels themselves (CORVANE_WHEELS names their folder):
each carries, where the loader looks, a DLL of its own machine that exports
what the package calls."""

import os
import struct
import zipfile
from pathlib import Path

import pytest

import corvane
from corvane import _load

WHEELS = os.environ.get("CORVANE_WHEELS")
# The PE machine of each Windows wheel's tag.
WINDOWS_MACHINES = {"win_amd64": 0x8664, "win32": 0x14C}
CALLED = (b"CorvaneVersion", b"CorvaneMix", b"CorvaneBatchNew", b"CorvaneBatchAdd", b"CorvaneBatchRun",
          b"CorvaneBatchFree")


def test_the_library_loaded_is_the_one_beside_the_package():
    package = Path(corvane.__file__).parent
    assert _load.library_file().parent == package
    assert Path(_load.library()._name) == _load.library_file()
    assert _load.library() is _load.library()


@pytest.mark.parametrize("platform, name", [("linux", "libcorvane.so"), ("win32", "corvane.dll")])
def test_each_platform_looks_for_its_own_library(platform, name):
    assert _load.library_file(platform) == Path(corvane.__file__).with_name(name)


def windows_wheels():
    if not WHEELS:
        return []
    return sorted(Path(WHEELS).glob("corvane-*-win*.whl"))


@pytest.mark.skipif(not windows_wheels(), reason="CORVANE_WHEELS names no folder of Windows wheels")
@pytest.mark.parametrize("wheel", windows_wheels(), ids=lambda wheel: wheel.name)
def test_a_windows_wheel_carries_its_dll_where_the_loader_looks(wheel):
    tag = wheel.name[: -len(".whl")].split("-")[-1]
    with zipfile.ZipFile(wheel) as archive:
        where = [name for name in archive.namelist() if name.endswith(f"corvane/{_load.library_file('win32').name}")]
        assert len(where) == 1, f"{wheel.name} holds {where}"
        dll = archive.read(where[0])
    assert dll[:2] == b"MZ"
    header = struct.unpack_from("<I", dll, 0x3C)[0]
    assert dll[header : header + 4] == b"PE\0\0"
    assert struct.unpack_from("<H", dll, header + 4)[0] == WINDOWS_MACHINES[tag]
    # The export table's names are NUL-ended strings.
    for name in CALLED:
        assert name + b"\0" in dll, f"{wheel.name}'s DLL exports no {name.decode()}"


def test_a_package_without_its_library_says_so(tmp_path, monkeypatch):
    monkeypatch.setattr(_load, "library_file", lambda: tmp_path / "corvane.dll")
    _load.library.cache_clear()
    try:
        with pytest.raises(ImportError, match="corvane.dll is not in .*another platform"):
            _load.library()
    finally:
        _load.library.cache_clear()
