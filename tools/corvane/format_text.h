// A sound's format in the tool's words: "44100 Hz stereo 16-bit".
#pragma once

#include <string>

#include "sound/wave_sound.h"

namespace corvane::tool {

std::string FormatText(const WaveFileHeader& header);

}  // namespace corvane::tool
