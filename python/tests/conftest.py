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
def keep_the_folder():
    # Some tests work in their own folder (os.chdir); the next one starts here.
    here = os.getcwd()
    yield
    os.chdir(here)
