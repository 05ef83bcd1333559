#include "platform/audio_output.h"

namespace corvane::platform {

// The system's own waveOut stands behind every open here, with no seam to
// choose another; opening it costs little and loads nothing of ours.
void ChooseNoAudioOutput() {}

}  // namespace corvane::platform
