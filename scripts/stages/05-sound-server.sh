# What the tests that play through ALSA need on a machine without a sound
# card: a private PulseAudio server and ALSA's pulse plugin, and aplay, the
# player the heard test compares with. Those tests
# skip themselves when these cannot be had.
set -euo pipefail
source scripts/lib.sh
need_packages pulseaudio pulseaudio-utils libasound2-plugins alsa-utils ||
  echo "== the tests that play through ALSA will skip"
