# What a listener hears through the module and the tool on PipeWire, the
# default sound server of current desktops: the heard-in-full table of the
# ordinary suite and its stop near the end (there on PulseAudio), run on a
# private PipeWire. PipeWire's ALSA plugin comes out of its package without
# installing it, since that package conflicts with PulseAudio's. The machine
# is left as it was found: the servers the tests start are stopped by the
# tests, the plugin's folder is removed, and the packages this stage
# installed are purged again.
set -euo pipefail
source scripts/lib.sh

if [ "$(id -u)" -ne 0 ] || ! command -v apt-get >/dev/null; then
  skip_stage "installing PipeWire needs root and apt-get"
fi

work=$(mktemp -d /tmp/corvane-pipewire-XXXXXX)
added=
cleanup() {
  if [ -n "$added" ]; then
    echo "== purging what this stage installed: $added"
    # shellcheck disable=SC2086
    DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900 purge -y -qq $added >/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

installed() { dpkg-query -W -f='${db:Status-Abbrev} ${Package}\n' | awk '$1 == "ii" { print $2 }' | sort; }
# The build's own packages are the build stage's; only PipeWire's come and go here.
need_groups build tests alsa || true
installed >"$work/before"
ok=true
need_groups pipewire || ok=false
added=$(comm -13 "$work/before" <(installed) | tr '\n' ' ')
if [ "$ok" = false ]; then
  skip_stage "PipeWire's packages cannot be installed here"
fi
if ! (cd "$work" && apt-get download -qq pipewire-alsa >/dev/null 2>&1); then
  skip_stage "pipewire-alsa cannot be downloaded here"
fi
dpkg-deb -x "$work"/pipewire-alsa_*.deb "$work/root"
plugin=$(find "$work/root" -name libasound_module_pcm_pipewire.so | head -n1)
[ -n "$plugin" ] || { echo "pipewire-alsa holds no ALSA plugin"; exit 1; }

configure_gxx_tree
cmake --build "$gxx_tree" -j "$CORVANE_JOBS" --target heard_test
log=$work/ctest.log
status=0
CORVANE_SOUND_SERVER=pipewire CORVANE_PIPEWIRE_ALSA_PLUGIN=$plugin \
  ctest --test-dir "$gxx_tree" -R '^(Sounds/HeardTest|HeardStop)\.' -j "$(suite_jobs)" --output-on-failure --timeout 300 \
  >"$log" 2>&1 || status=$?
cat "$log"
[ "$status" -eq 0 ] || exit "$status"
# A skipped row here means PipeWire could not be used after all: a failure.
if grep -q 'Skipped' "$log" || ! grep -q 'tests passed' "$log"; then
  echo "the table did not run on PipeWire"
  exit 1
fi
