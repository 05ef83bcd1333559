"""Ctrl-C and the progress callback: a play ends at once, a batch ends after
the pairs in flight with its counts, and progress runs outside any lock.
The play is heard by a PulseAudio server of the test's own, with a null
sink, that ALSA's default PCM is pointed at."""

import os
import shutil
import signal
import subprocess
import tempfile
import threading
import time
from pathlib import Path

import pytest

import corvane
from waves import sound

SECONDS_OF_SOUND = 6


@pytest.fixture
def sound_server(monkeypatch):
    if not shutil.which("pulseaudio"):
        pytest.skip("no pulseaudio here (Debian: pulseaudio, libasound2-plugins)")
    # Under /tmp: the server's socket path must stay short.
    folder = Path(tempfile.mkdtemp(prefix="corvane-sound-", dir="/tmp"))
    runtime = folder / "runtime"
    runtime.mkdir(mode=0o700)
    (folder / "home").mkdir()
    environment = dict(os.environ, XDG_RUNTIME_DIR=str(runtime), HOME=str(folder / "home"))
    with open(folder / "server.log", "wb") as log:
        server = subprocess.Popen(
            ["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no", "--disable-shm=yes",
             "--load=module-native-protocol-unix", "--load=module-null-sink sink_name=nullsink"],
            env=environment, stdout=log, stderr=subprocess.STDOUT,
        )
    try:
        socket = runtime / "pulse" / "native"
        deadline = time.monotonic() + 10
        while not socket.exists() and server.poll() is None and time.monotonic() < deadline:
            time.sleep(0.02)
        assert socket.exists(), (folder / "server.log").read_text()
        config = folder / "asound.conf"
        config.write_text(f'pcm.!default {{\n  type pulse\n  server "unix:{socket}"\n}}\n')
        monkeypatch.setenv("ALSA_CONFIG_PATH", str(config))
        yield
    finally:
        server.terminate()
        server.wait()
        shutil.rmtree(folder)


def interrupt_after(seconds):
    """Ctrl-C, as the terminal sends it, to this process after `seconds`."""
    timer = threading.Timer(seconds, os.kill, (os.getpid(), signal.SIGINT))
    timer.start()
    return timer


def test_ctrl_c_ends_play_at_once(tmp_path, sound_server):
    silence = bytes(2 * 44100 * SECONDS_OF_SOUND)
    first = sound(tmp_path / "first.wav", silence)
    second = sound(tmp_path / "second.wav", silence)
    timer = interrupt_after(0.8)
    started = time.monotonic()
    try:
        with pytest.raises(KeyboardInterrupt):
            corvane.play(first, second)
    finally:
        timer.cancel()  # when play failed at once, no Ctrl-C later
    took = time.monotonic() - started
    # Played until Ctrl-C, then far less than the five seconds left.
    assert 0.8 <= took < 1.8


def pairs_in(tmp_path, count):
    bed = sound(tmp_path / "bed.wav", bytes(2000))
    (tmp_path / "out").mkdir()
    return [(sound(tmp_path / f"utt{index}.wav", bytes(4000)), bed, tmp_path / "out" / f"{index}.wav")
            for index in range(count)]


def written(tmp_path):
    return sorted(path.name for path in (tmp_path / "out").iterdir())


def test_ctrl_c_in_batch_finishes_the_pairs_in_flight_and_keeps_the_counts(tmp_path):
    pairs = pairs_in(tmp_path, 10)

    def progress(pair, result):
        if pair is pairs[2]:
            os.kill(os.getpid(), signal.SIGINT)
            time.sleep(0.5)  # the waiting thread meets Ctrl-C meanwhile

    with pytest.raises(corvane.BatchInterrupted) as raised:
        corvane.batch(pairs, jobs=1, progress=progress)
    assert isinstance(raised.value, KeyboardInterrupt)
    counts = raised.value.result
    assert (counts.written, counts.unmixed, counts.failed, counts.up_to_date) == (3, 0, 0, 0)
    assert written(tmp_path) == ["0.wav", "1.wav", "2.wav"]


def test_an_exception_from_progress_stops_the_batch_and_is_raised(tmp_path):
    pairs = pairs_in(tmp_path, 10)

    def progress(pair, result):
        if pair is pairs[2]:
            raise RuntimeError("enough")

    with pytest.raises(RuntimeError, match="^enough$"):
        corvane.batch(pairs, jobs=1, progress=progress)
    assert written(tmp_path) == ["0.wav", "1.wav", "2.wav"]


def test_progress_is_called_outside_any_lock(tmp_path):
    # The first call waits for another: under a lock, that one would wait
    # for it in turn, and the first would give up.
    claimed = threading.Lock()
    another = threading.Event()
    waited = []

    def progress(pair, result):
        if claimed.acquire(blocking=False):
            waited.append(another.wait(10))
        else:
            another.set()

    result = corvane.batch(pairs_in(tmp_path, 8), jobs=4, progress=progress)
    assert (result.written, waited) == (8, [True])
