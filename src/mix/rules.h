// The mixing rule for one pair of samples: the reference every kernel path
// must reproduce byte for byte.
#pragma once

#include <algorithm>
#include <cstdint>

namespace corvane::mix {

// log10(20) in single precision: the gain of the 8-bit scaled average.
inline constexpr float kGain8 = 1.3010300397872925f;

// The gain scales the distance from the unsigned midpoint, so silence stays
// silence and loud averages clamp instead of wrapping around.
constexpr std::uint8_t MixSample8(std::uint8_t a, std::uint8_t b) {
  const int average = (a + b) >> 1;
  const int scaled = 128 + static_cast<int>(static_cast<float>(average - 128) * kGain8);
  return static_cast<std::uint8_t>(std::clamp(scaled, 0, 255));
}

// Headroom products at or above this exceed a quarter of full scale squared
// even after rounding to single precision (products within 16 of 2^28 round
// to exactly 0.25), and the sum of such a pair cannot clip.
inline constexpr std::int32_t kSumThreshold = (1 << 28) + 17;

// |s|, with -32768 counted as 32768.
constexpr std::int32_t Magnitude(std::int16_t sample) { return sample < 0 ? -sample : sample; }

// The distance from full scale: 32768 for silence, 0 for -32768.
constexpr std::int32_t Headroom(std::int16_t sample) { return 32768 - Magnitude(sample); }

// The plain sum where there is room for it, else the louder sample, this
// side's on a tie.
constexpr std::int16_t MixSample16(std::int16_t a, std::int16_t b) {
  if (Headroom(a) * Headroom(b) >= kSumThreshold) return static_cast<std::int16_t>(a + b);
  return Magnitude(b) > Magnitude(a) ? b : a;
}

}  // namespace corvane::mix
