// What makes the first 36 bytes of a file a PCM WAVE header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "sound/wave_sound.h"

namespace corvane {

// Where things stand at the start of a WAVE file.
inline constexpr std::size_t kChunkHeaderBytes = 8;   // an id and a 32-bit size
inline constexpr std::size_t kRiffHeaderBytes = 12;   // "RIFF", its size, "WAVE"
inline constexpr std::size_t kFormatEndOffset = 36;   // past a 16-byte format chunk: the WaveFileHeader
inline constexpr std::size_t kCanonicalHeaderBytes = 44;  // and the header of the one data chunk
static_assert(sizeof(WaveFileHeader) == kFormatEndOffset);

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
