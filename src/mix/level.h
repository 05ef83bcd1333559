// SECOND's level before the mix: the linear factor 10^(dB/20) in Q20 fixed
// point, and the scaling of one sample by it, rounded to nearest. The
// factor is found once from the decibels with integers only (fixed_log.h),
// so every build scales by the same number and writes the same bytes.
#pragma once

#include <cstdint>
#include <optional>

#include "mix/decibels.h"

namespace corvane::mix {

// Q20: rounding the factor to 2^-20 moves a full-scale sample by at most a
// 64th of a step, and +60 dB (a factor of 1000) still fits 30 bits, so a
// sample times the factor fits 46 and the vector paths, splitting the
// factor in two, work in 32-bit lanes.
inline constexpr int kFactorBits = 20;
inline constexpr std::uint32_t kUnityFactor = std::uint32_t{1} << kFactorBits;

// The gains a plan may ask for; below -120 dB every sample scales to zero.
inline constexpr Decibels kLeastGain = Decibels::Whole(-120);
inline constexpr Decibels kMostGain = Decibels::Whole(60);

struct Level {
  std::uint32_t factor = kUnityFactor;

  // At unity nothing is scaled at all: the mix is today's, byte for byte.
  bool unity() const { return factor == kUnityFactor; }
};

// The level of `gain`; nothing outside kLeastGain..kMostGain.
std::optional<Level> LevelFor(Decibels gain);

// round(offset × factor / 2^20), halves away from zero so that a signal and
// its negation scale alike.
constexpr std::int32_t ScaleOffset(std::int32_t offset, std::uint32_t factor) {
  const std::uint64_t magnitude = static_cast<std::uint64_t>(offset < 0 ? -offset : offset);
  const auto scaled = static_cast<std::int32_t>(
      (magnitude * factor + (std::uint64_t{1} << (kFactorBits - 1))) >> kFactorBits);
  return offset < 0 ? -scaled : scaled;
}

// One 16-bit sample scaled and held to the 16-bit range; `clipped` tells
// whether it had to be.
constexpr std::int16_t ScaleSample16(std::int16_t sample, std::uint32_t factor, bool& clipped) {
  const std::int32_t scaled = ScaleOffset(sample, factor);
  clipped = scaled < -32768 || scaled > 32767;
  return static_cast<std::int16_t>(scaled < -32768 ? -32768 : scaled > 32767 ? 32767 : scaled);
}

// One 8-bit sample scaled around its midpoint, 128, held to 0..255.
constexpr std::uint8_t ScaleSample8(std::uint8_t sample, std::uint32_t factor, bool& clipped) {
  const std::int32_t scaled = 128 + ScaleOffset(sample - 128, factor);
  clipped = scaled < 0 || scaled > 255;
  return static_cast<std::uint8_t>(scaled < 0 ? 0 : scaled > 255 ? 255 : scaled);
}

}  // namespace corvane::mix
