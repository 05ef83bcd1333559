// What makes the first 36 bytes of a file a PCM WAVE header.
#pragma once

#include <cstring>

#include "sound/wave_sound.h"

namespace corvane {

inline bool PassesFormatChecks(const WaveFileHeader& header) {
  return std::memcmp(header.formType, "WAVE", 4) == 0 && std::memcmp(header.formatId, "fmt", 3) == 0 &&
         header.formatTag == WAVE_FORMAT_PCM;
}

}  // namespace corvane
