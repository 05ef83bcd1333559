// A sound in the tool's words, which the module's messages share: its
// format ("44100 Hz stereo 16-bit") and its durations.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "sound/wave_sound.h"

namespace corvane {

std::string FormatText(const WaveFileHeader& header);

// A time of `frames` at `framesPerSecond` (not 0), with `decimals` digits
// of the second: "0:03.2", "59:59.999", "1:00:00.000" from an hour on.
std::string DurationText(std::uint64_t frames, std::uint32_t framesPerSecond, int decimals);

// The pieces one after another. Where a literal leads, g++ 12 at -O3 with
// _FORTIFY_SOURCE warns falsely of `"[" + text`; this builds the same text.
std::string Joined(std::initializer_list<std::string_view> pieces);

}  // namespace corvane
