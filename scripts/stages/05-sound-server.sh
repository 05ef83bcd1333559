# What the tests that play through ALSA need on a machine without a sound
# card: a private PulseAudio server and ALSA's pulse plugin. Without them
# those tests skip themselves.
set -euo pipefail
source scripts/lib.sh
need_packages pulseaudio pulseaudio-utils libasound2-plugins ||
  skip_stage "no PulseAudio or ALSA pulse plugin: the tests that play through ALSA skip themselves"
