// What makes the first 36 bytes of a file a PCM WAVE header.
#pragma once

#include <cstdint>
#include <cstring>

#include "sound/wave_sound.h"

namespace corvane {

inline bool PassesFormatChecks(const WaveFileHeader& header) {
  return std::memcmp(header.formType, "WAVE", 4) == 0 && std::memcmp(header.formatId, "fmt", 3) == 0 &&
         header.formatTag == WAVE_FORMAT_PCM;
}

// Bytes per frame as the device is told it and the output header declares
// it: computed in int, cut to its 16-bit field.
inline std::uint16_t BlockAlignment(int channels, int bitsPerSample) {
  return static_cast<std::uint16_t>(channels * bitsPerSample / 8);
}

}  // namespace corvane
