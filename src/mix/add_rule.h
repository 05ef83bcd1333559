// The plain sum of a pair of samples, held to full scale: the rule `add`,
// beside the headroom rule of rules.h. 8-bit samples add their distances
// from the midpoint, 128.
#pragma once

#include <cstdint>

namespace corvane::mix {

constexpr std::int16_t AddSample16(std::int16_t a, std::int16_t b, bool& clipped) {
  const std::int32_t sum = a + b;
  clipped = sum < -32768 || sum > 32767;
  return static_cast<std::int16_t>(sum < -32768 ? -32768 : sum > 32767 ? 32767 : sum);
}

constexpr std::uint8_t AddSample8(std::uint8_t a, std::uint8_t b, bool& clipped) {
  const std::int32_t sum = a + b - 128;
  clipped = sum < 0 || sum > 255;
  return static_cast<std::uint8_t>(sum < 0 ? 0 : sum > 255 ? 255 : sum);
}

}  // namespace corvane::mix
