// The 8-bit gain in fixed point, for vector paths that work in 16-bit lanes
// rather than single-precision ones.
#pragma once

#include <algorithm>

#include "mix/rules.h"

namespace corvane::mix {

// For every distance d = |average - 128| (0 to 128), d × kGain8 truncated is
// d + ⌊d × kGainFraction / 2^16⌋.
inline constexpr std::uint16_t kGainFraction = 19728;

// Checked against the rule itself: a pair of equal bytes averages to that byte.
constexpr bool FixedGainMatchesTheRule() {
  for (int average = 0; average < 256; ++average) {
    const int distance = average < 128 ? 128 - average : average - 128;
    const int scaled = distance + ((distance * kGainFraction) >> 16);
    const int mixed = std::clamp(average < 128 ? 128 - scaled : 128 + scaled, 0, 255);
    const auto byte = static_cast<std::uint8_t>(average);
    if (MixSample8(byte, byte) != mixed) return false;
  }
  return true;
}
static_assert(FixedGainMatchesTheRule());

}  // namespace corvane::mix
