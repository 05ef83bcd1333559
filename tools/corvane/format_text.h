// A sound in the tool's words: its format ("44100 Hz stereo 16-bit") and
// its durations.
#pragma once

#include <cstdint>
#include <string>

#include "sound/wave_sound.h"

namespace corvane::tool {

std::string FormatText(const WaveFileHeader& header);

// A time of `frames` at `framesPerSecond` (not 0), with `decimals` digits
// of the second: "0:03.2", "59:59.999", "1:00:00.000" from an hour on.
std::string DurationText(std::uint64_t frames, std::uint32_t framesPerSecond, int decimals);

}  // namespace corvane::tool
