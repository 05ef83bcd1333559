# The Python package as users get it: the wheel built as scripts/package
# builds it (Debian's own Python and build tools), installed into a fresh
# virtual environment, and its pytest suite run there against the library
# inside it, beside the tool of the same build.
set -euo pipefail
source scripts/lib.sh
# PulseAudio and ALSA's plugin for it: the test of Ctrl-C during play plays for real.
need_packages cmake ninja-build g++ pkg-config libsoxr-dev binutils python3 python3-venv python3-pytest python3-setuptools \
  python3-wheel python3-build pulseaudio libasound2-plugins || skip_stage "the Python build tools cannot be installed"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
scripts/build-wheel "$work/wheel"
echo "== building the tool to compare with"
quietly cmake --build build/wheel --target corvane_tool -j "$CORVANE_JOBS"

echo "== installing the wheel into a fresh virtual environment"
# Debian's pytest is seen from the environment; corvane comes only from the wheel.
/usr/bin/python3 -m venv --system-site-packages "$work/venv"
quietly "$work/venv/bin/python" -m pip install --no-index --no-deps "$work"/wheel/corvane-*.whl

echo "== pytest"
status=0
# From a folder of its own, so that `import corvane` cannot find the sources.
(cd "$work" && CORVANE_TOOL="$OLDPWD/build/wheel/tools/corvane/corvane" \
  "$work/venv/bin/python" -m pytest -q -p no:cacheprovider "$OLDPWD/python/tests") || status=$?
# 5: pytest collected nothing, which is no pass.
[ $status -ne 5 ] || echo "== pytest found no tests in python/tests"
exit $status
