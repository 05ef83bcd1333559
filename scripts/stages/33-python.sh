# The Python package as users get it: the x86-64 Linux wheel built as
# scripts/package builds it (in a Debian 11 root, by Debian's own Python and
# build tools), installed into a fresh virtual environment of this machine's
# Python, and its pytest suite run there against the library inside it,
# beside the tool of the same build. No Windows Python can be had here: the
# suite checks the Windows wheels' DLLs where the package's loader looks.
set -euo pipefail
source scripts/lib.sh
# The tool of the wheel's build resamples with libsoxr; PulseAudio and ALSA's
# plugin for it: the test of Ctrl-C during play plays for real.
need_groups build wheel python-tests || skip_stage "the Python build tools cannot be installed"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
scripts/build-wheel "$work/wheel" linux-x86_64 win_amd64 win32

# The tag script refuses a library that needs its compiler's shared C++
# runtime (libstdc++ on Linux, mingw's DLLs on Windows): no tag can say it.
printf '#include <string>\nextern "C" int Length(const char* s) { return std::string(s).size(); }\n' >"$work/runtime.cpp"
g++ -shared -fPIC "$work/runtime.cpp" -o "$work/libruntime.so"
x86_64-w64-mingw32-g++-posix -shared "$work/runtime.cpp" -o "$work/runtime.dll"
for library in "$work/libruntime.so" "$work/runtime.dll"; do
  if said=$(scripts/wheel-platform "$library" 2>&1) || [[ $said != *libstdc++* ]]; then
    echo "scripts/wheel-platform took $(basename "$library"), which needs the shared C++ runtime: $said"
    exit 1
  fi
done
echo "== scripts/wheel-platform refuses a library that needs the shared C++ runtime, on Linux and on Windows"

echo "== installing the wheel into a fresh virtual environment"
# Debian's pytest is seen from the environment; corvane comes only from the wheel.
/usr/bin/python3 -m venv --system-site-packages "$work/venv"
quietly "$work/venv/bin/python" -m pip install --no-index --no-deps "$work"/wheel/corvane-*_x86_64.whl

echo "== pytest"
status=0
# From a folder of its own, so that `import corvane` cannot find the sources.
(cd "$work" && CORVANE_TOOL="$OLDPWD/build/wheel-linux-x86_64/tools/corvane/corvane" CORVANE_WHEELS="$work/wheel" \
  "$work/venv/bin/python" -m pytest -q -p no:cacheprovider "$OLDPWD/python/tests") || status=$?
# 5: pytest collected nothing, which is no pass.
[ $status -ne 5 ] || echo "== pytest found no tests in python/tests"
exit $status
