"""The wheel carries the shared library: one wheel per platform, for every
Python 3 (the package reaches the library through ctypes, so nothing is
compiled at install). The platform tag is the one scripts/wheel-platform
read off the library: the build passes it in CORVANE_WHEEL_PLATFORM."""

import os

from setuptools import setup
from wheel.bdist_wheel import bdist_wheel


class LibraryWheel(bdist_wheel):
    def finalize_options(self):
        super().finalize_options()
        self.root_is_pure = False  # a platform wheel, installed under platlib

    def get_tag(self):
        return "py3", "none", os.environ["CORVANE_WHEEL_PLATFORM"]


setup(cmdclass={"bdist_wheel": LibraryWheel})
