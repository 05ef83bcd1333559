import os

import pytest


@pytest.fixture(autouse=True)
def no_sound_output(tmp_path_factory, monkeypatch):
    # Whatever this machine has, ALSA finds no device: play fails as on a
    # machine without sound, and nothing is heard.
    config = tmp_path_factory.getbasetemp() / "alsa-empty.conf"
    config.write_text("")
    monkeypatch.setenv("ALSA_CONFIG_PATH", str(config))


@pytest.fixture(autouse=True)
def keep_the_folder(tmp_path):
    # Some tests work in their own folder (os.chdir); the next one starts
    # here. Each starts in its own, where its batches keep their ledger.
    here = os.getcwd()
    os.chdir(tmp_path)
    yield
    os.chdir(here)
