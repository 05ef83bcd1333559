// The full 128-bit product of two 64-bit integers, shifted back down: the
// fixed-point level arithmetic needs it on builds that have no 128-bit
// integer type (32-bit ARM and x86).
#pragma once

#include <cstdint>

namespace corvane::mix {

// (a × b) >> shift for shift in 1..127, where the result fits in 64 bits;
// the bits shifted out are dropped, so this rounds toward zero.
constexpr std::uint64_t MultiplyShift(std::uint64_t a, std::uint64_t b, unsigned shift) {
  const std::uint64_t aLow = a & 0xFFFFFFFFu;
  const std::uint64_t aHigh = a >> 32;
  const std::uint64_t bLow = b & 0xFFFFFFFFu;
  const std::uint64_t bHigh = b >> 32;
  const std::uint64_t lowLow = aLow * bLow;
  const std::uint64_t lowHigh = aLow * bHigh;
  const std::uint64_t highLow = aHigh * bLow;
  const std::uint64_t middle = (lowLow >> 32) + (lowHigh & 0xFFFFFFFFu) + (highLow & 0xFFFFFFFFu);
  const std::uint64_t low = (middle << 32) | (lowLow & 0xFFFFFFFFu);
  const std::uint64_t high = aHigh * bHigh + (lowHigh >> 32) + (highLow >> 32) + (middle >> 32);
  if (shift >= 64) return high >> (shift - 64);
  return (high << (64 - shift)) | (low >> shift);
}

}  // namespace corvane::mix
