// The text of the status line `corvane play` keeps on a terminal.
#pragma once

#include <cstdint>
#include <string>

#include "sound/wave_sound.h"

namespace corvane::tool {

// Where the mix is once `heardBytes` of it have been heard: the time heard
// and the whole time, how far along, and the peak level of the last tenth
// of a second heard. At most `width` characters (0: no limit): on a narrow
// terminal whole fields are left out, never a digit. Empty for a mix with
// no playable format.
std::string StatusText(const CWaveSound& mix, std::uint64_t heardBytes, bool paused, std::size_t width);

}  // namespace corvane::tool
