# The Linux wheels on the oldest machines their tag lets them on: each
# installed by pip into a fresh virtual environment inside a Debian 11 root
# of its processor (glibc 2.31, Python 3.9; the arm64 root's programs under
# qemu), and the pytest suite run there against it, beside the tool of the
# same build. The roots are made by debootstrap on first use and kept in
# the build tree.
set -euo pipefail
source scripts/lib.sh
need_groups debian11-root debian11-arm64 || skip_stage "no debootstrap or qemu"
# Held for the whole stage, not registered anew for each program.
use_aarch64_binfmt || skip_stage "arm64 programs cannot run here (binfmt_misc)"

step() {
  echo "== $1 ($((SECONDS - started)) s)"
  started=$SECONDS
}
started=$SECONDS
# Inside the project's folder, which is all of the machine a root sees.
work=$PWD/build/python-debian11
rm -rf "$work" && mkdir -p "$work"
scripts/build-wheel "$work/wheels" linux-x86_64 linux-aarch64
step "built the wheels"

status=0
for arch in amd64:x86_64 arm64:aarch64; do
  processor=${arch#*:}
  arch=${arch%:*}
  root=$PWD/build/debian11-$arch
  # libsoxr and libsndfile, which convert= loads when a file needs them, as
  # the wheel's README asks of a user's machine.
  packages=(python3-venv python3-pytest libsoxr0 libsndfile1)
  scripts/debian11-root "$arch" "$root" "${packages[@]}"
  # shellcheck disable=SC2016  # expanded inside the root
  said=$(CORVANE_DEBIAN11_ROOT=$root scripts/in-debian11-root /bin/sh -c \
    'echo "$(ldd --version | head -n 1 | grep -o "[0-9.]*$"), Python $(python3 -c "import platform; print(platform.python_version())")"')
  step "the Debian 11 $arch root is there: glibc $said"
  wheel=$(echo "$work"/wheels/corvane-*_"$processor".whl)
  venv=$work/venv-$processor
  # Debian's pytest is seen from the environment; corvane comes only from
  # the wheel. pip has no index to ask, nor a newer pip to look for.
  # shellcheck disable=SC2016  # expanded inside the root
  CORVANE_DEBIAN11_ROOT=$root quietly scripts/in-debian11-root /bin/sh -c '
    python3 -m venv --system-site-packages "$1" &&
    PIP_DISABLE_PIP_VERSION_CHECK=1 "$1/bin/python" -m pip install --no-index --no-deps "$2"' \
    install "$venv" "$wheel"
  step "installed $(basename "$wheel") into a virtual environment there"
  mkdir -p "$work/run-$processor"
  # From a folder of its own, so that `import corvane` cannot find the sources.
  (cd "$work/run-$processor" && CORVANE_DEBIAN11_ROOT=$root \
    CORVANE_TOOL=$OLDPWD/build/wheel-linux-$processor/tools/corvane/corvane \
    "$OLDPWD/scripts/in-debian11-root" "$venv/bin/python" -m pytest -q -p no:cacheprovider "$OLDPWD/python/tests") ||
    status=$?
  # 5: pytest collected nothing, which is no pass.
  [ $status -ne 5 ] || echo "== pytest found no tests in python/tests"
  step "pytest in the Debian 11 $arch root"
  [ $status -eq 0 ] || break
done
exit $status
