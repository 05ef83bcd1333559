# What the tests that play through ALSA need on a machine without a sound
# card: a private PulseAudio server and ALSA's pulse plugin, and aplay, the
# player the heard test compares with. Without them those tests skip
# themselves.
set -euo pipefail
source scripts/lib.sh
need_groups sound-server ||
  skip_stage "no PulseAudio, ALSA pulse plugin or aplay: the tests that play through ALSA skip themselves"
