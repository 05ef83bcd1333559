"""What the tests share: small WAVE files they make, and the tool to
compare with (named by CORVANE_TOOL)."""

import os
import struct
import subprocess
import wave

TOOL = os.environ.get("CORVANE_TOOL")


def sound(path, frames, channels=1, rate=44100, width=2):
    with wave.open(os.fsdecode(path), "wb") as file:
        file.setnchannels(channels)
        file.setsampwidth(width)
        file.setframerate(rate)
        file.writeframes(frames)
    return path


def samples(*values):
    return struct.pack(f"<{len(values)}h", *values)


LOUD = samples(10000, -30000, 16383, 100)
OTHER = samples(10000, 0, 16384, -32768)
MIXED = samples(20000, -30000, 32767, -32768)


def data_of(path):
    with wave.open(os.fsdecode(path), "rb") as file:
        return file.readframes(file.getnframes())


def tool(*arguments, cwd):
    return subprocess.run([TOOL, *arguments], cwd=cwd, capture_output=True)


def tool_said(ran):
    """The tool's stderr as the library words it: without the prefix."""
    return "\n".join(line.removeprefix("corvane: ") for line in ran.stderr.decode().splitlines())
