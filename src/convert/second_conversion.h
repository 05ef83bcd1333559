// What brings a second sound of another format to the first's before the
// mix, when a plan asks for it; these are its rules.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>

#include "sound/wave_sound.h"

namespace corvane {

// Why a second sound cannot be brought to the first's format.
enum class ConversionRefusal {
  ChannelsNotConverted,  // counts that differ, other than mono to any and stereo to mono
  WidthNotConverted,     // samples neither 8- nor 16-bit
  RateNotConverted,      // a rate of 0, or rates too far apart
  RateNotBuiltIn,        // rates that differ, in a build without a resampler
  RateLibraryMissing,    // rates that differ, on a machine without the resampler's library
};

// The rates furthest apart that are converted, as a ratio: no real
// recording goes beyond it, and the frames one input frame makes stay few.
inline constexpr std::uint32_t kWidestRateRatio = 256;

// Whether the formats themselves allow a conversion from `from` to `to`,
// whatever the build.
inline std::optional<ConversionRefusal> ConversionRefusalFor(const WaveFileHeader& from, const WaveFileHeader& to) {
  const auto coded = [](int bits) { return bits == 8 || bits == 16; };
  if (!coded(from.bitsPerSample) || !coded(to.bitsPerSample)) return ConversionRefusal::WidthNotConverted;
  const int a = from.channels;
  const int b = to.channels;
  if (a <= 0 || b <= 0 || (a != b && a != 1 && !(a == 2 && b == 1))) return ConversionRefusal::ChannelsNotConverted;
  const std::uint64_t low = std::min(from.samplesPerSecond, to.samplesPerSecond);
  const std::uint64_t high = std::max(from.samplesPerSecond, to.samplesPerSecond);
  if (low != high && (low == 0 || high > low * kWidestRateRatio)) return ConversionRefusal::RateNotConverted;
  return std::nullopt;
}

class SecondConversion {
 public:
  virtual ~SecondConversion() = default;
  // Fills `converted` with `second` in `first`'s channels, rate and width,
  // as far as the mix reaches into it; the reason when it cannot.
  virtual std::optional<ConversionRefusal> Convert(const CWaveSound& first, const CWaveSound& second,
                                                   CWaveSound& converted) const = 0;
};

}  // namespace corvane
