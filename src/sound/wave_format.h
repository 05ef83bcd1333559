// What makes a file a PCM WAVE file: its layout's constants and the checks
// that its format passes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "sound/load_refusal.h"
#include "sound/wave_sound.h"

namespace corvane {

// Where things stand at the start of a WAVE file.
inline constexpr std::size_t kChunkHeaderBytes = 8;   // an id and a 32-bit size
inline constexpr std::size_t kRiffHeaderBytes = 12;   // "RIFF", its size, "WAVE"
inline constexpr std::size_t kFormatBytes = 16;       // the PCM format: tag, channels, rate, byte rate, alignment, bits
inline constexpr std::size_t kFormatEndOffset = 36;   // past a 16-byte format chunk at 12: the WaveFileHeader
inline constexpr std::size_t kCanonicalHeaderBytes = 44;  // and the header of the one data chunk
static_assert(sizeof(WaveFileHeader) == kFormatEndOffset);

inline constexpr std::uint16_t kFormatExtensible = 0xFFFE;
// WAVE_FORMAT_EXTENSIBLE's extension: its size field, then valid bits,
// channel mask and the sub-format.
inline constexpr std::size_t kExtensionBytes = 24;

// The extension as the reader met it.
struct FormatExtension {
  std::uint16_t size;  // what the extension's own size field declares
  std::uint16_t validBitsPerSample;
  std::uint32_t channelMask;
  SubFormat subFormat;
};
static_assert(sizeof(FormatExtension) == kExtensionBytes);

// The ids of a RIFF file whose sizes past 4 GiB stand in its ds64 chunk.
inline bool IsRiff64(const char (&id)[4]) {
  return std::memcmp(id, "RF64", 4) == 0 || std::memcmp(id, "BW64", 4) == 0;
}

// A sound's header passes once the reader has found a PCM format in it: the
// tag of an extensible PCM file is kept as 1.
inline bool PassesFormatChecks(const WaveFileHeader& header) {
  return std::memcmp(header.formType, "WAVE", 4) == 0 && std::memcmp(header.formatId, "fmt", 3) == 0 &&
         header.formatTag == WAVE_FORMAT_PCM;
}

// The widths the mix takes; samples of any other pass through unmixed.

// Two sounds of one format mix sample for sample.
inline bool SameFormat(const WaveFileHeader& a, const WaveFileHeader& b) {
  return a.channels == b.channels && a.samplesPerSecond == b.samplesPerSecond &&
         a.bitsPerSample == b.bitsPerSample;
}

// Bytes per frame as the device is told it and the output header declares
// it: computed in int, cut to its 16-bit field.
inline std::uint16_t BlockAlignment(int channels, int bitsPerSample) {
  return static_cast<std::uint16_t>(channels * bitsPerSample / 8);
}

// The 44-byte header that Save writes before `sampleBytes` sample bytes: the
// format of `format` when it passes the checks, mono 16-bit 44100 Hz otherwise.
using OutputHeader = std::array<std::uint8_t, kCanonicalHeaderBytes>;
OutputHeader CanonicalHeader(const WaveFileHeader& format, std::uint32_t sampleBytes);
// Past this the RIFF size field cannot count the data and its pad byte.
inline constexpr std::uint32_t kMostSavedSampleBytes = 0xFFFFFFFFu - (kCanonicalHeaderBytes - kChunkHeaderBytes + 1);

}  // namespace corvane
