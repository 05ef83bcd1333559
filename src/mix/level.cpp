// The factor of a gain in decibels.
#include "mix/level.h"

#include "mix/fixed_log.h"

namespace corvane::mix {

std::optional<Level> LevelFor(Decibels gain) {
  if (gain < kLeastGain || gain > kMostGain) return std::nullopt;
  return Level{static_cast<std::uint32_t>(Exp2(Log2OfFactor(gain), kFactorBits))};
}

}  // namespace corvane::mix
