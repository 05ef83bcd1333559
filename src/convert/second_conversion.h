// What brings a second sound of another format to the first's before the
// mix, when a plan asks for it, and decodes either sound from a format our
// own reader does not take; these are its rules.
//
// Channels follow sox's `channels` effect: to fewer, output channel j is
// the average of input channels j, j+N, j+2N... (N the output's count), so
// any count to mono is the average of all; to more, output channel j is a
// copy of input channel j modulo the input's count, so mono goes to every
// channel.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

#include "mix/mixable.h"
#include "sound/wave_sound.h"

namespace corvane {

// Why a second sound cannot be brought to the first's format.
enum class ConversionRefusal {
  ChannelsNotConverted,  // a count of 0 channels
  WidthNotConverted,     // samples neither 8- nor 16-bit, in a file that was not decoded
  RateNotConverted,      // a rate of 0, or rates too far apart
  RateNotBuiltIn,        // rates that differ, in a build without a resampler
  RateLibraryMissing,    // rates that differ, on a machine without the resampler's library
  DecoderNotBuiltIn,     // another format, in a build without a decoder
  DecoderLibraryMissing,  // another format, on a machine without the decoder's library
  NotDecoded,            // the decoder found no sound in the file, or could not read it to its end
};

// Why a file of another format was not decoded: with NotDecoded, the
// decoder's own words.
struct DecodeRefusal {
  ConversionRefusal why;
  std::string words;
};

// The rates furthest apart that are converted, as a ratio: no real
// recording goes beyond it, and the frames one input frame makes stay few.
inline constexpr std::uint32_t kWidestRateRatio = 256;

// Whether the formats themselves allow a conversion from `from` to `to`,
// whatever the build.
inline std::optional<ConversionRefusal> ConversionRefusalFor(const WaveFileHeader& from, const WaveFileHeader& to) {
  // The widths it decodes and encodes are those the mix takes.
  if (!mix::MixesWidth(from.bitsPerSample) || !mix::MixesWidth(to.bitsPerSample)) {
    return ConversionRefusal::WidthNotConverted;
  }
  if (from.channels <= 0 || to.channels <= 0) return ConversionRefusal::ChannelsNotConverted;
  const std::uint64_t low = std::min(from.samplesPerSecond, to.samplesPerSecond);
  const std::uint64_t high = std::max(from.samplesPerSecond, to.samplesPerSecond);
  if (low != high && (low == 0 || high > low * kWidestRateRatio)) return ConversionRefusal::RateNotConverted;
  return std::nullopt;
}

class SecondConversion {
 public:
  virtual ~SecondConversion() = default;
  // Decodes a file our own reader does not take as 8- or 16-bit PCM WAVE
  // into `decoded`, as 16-bit PCM in its own rate and channels; why not,
  // leaving `decoded` as it was, when it cannot. With `mixedInto`, the
  // first sound it is for, only as much as that mix reaches is decoded.
  virtual std::optional<DecodeRefusal> Decode(const platform::PathChar* path, CWaveSound& decoded,
                                              const CWaveSound* mixedInto = nullptr) const = 0;
  // Fills `converted` with `second` in `first`'s channels, rate and width,
  // as far as the mix reaches into it; the reason when it cannot.
  virtual std::optional<ConversionRefusal> Convert(const CWaveSound& first, const CWaveSound& second,
                                                   CWaveSound& converted) const = 0;
};

}  // namespace corvane
