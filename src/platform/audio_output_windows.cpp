#include "platform/audio_output.h"

namespace corvane::platform {

// The system's own waveOut stands behind every open here, with no seam to
// choose another; opening it costs little and loads nothing of ours.
void ChooseNoAudioOutput() {}

const char* AudioOutputAdvice() {
  return "tried the system's default audio output (WAVE_MAPPER); the Sound settings pick another";
}

// The system's open has no wait of ours to end.
void GiveUpDeviceOpens() {}

}  // namespace corvane::platform
