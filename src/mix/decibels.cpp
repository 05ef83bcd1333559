// Decibels to and from base-2 logarithms, by two constants in fixed point.
#include "mix/decibels.h"

#include <cmath>

#include "mix/fixed_log.h"
#include "mix/wide_product.h"

namespace corvane::mix {
namespace {

// log2(10) / 20 × 2^64 and 20 / log2(10) × 2^60, rounded.
constexpr std::uint64_t kLog2PerDecibelQ64 = 0x2A854B425C38B566u;
constexpr std::uint64_t kDecibelsPerLog2Q60 = 0x605460931D61FABFu;

constexpr std::uint64_t Magnitude(std::int64_t value) {
  return value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
}

constexpr std::int64_t WithSign(std::uint64_t magnitude, bool negative) {
  const auto value = static_cast<std::int64_t>(magnitude);
  return negative ? -value : value;
}

}  // namespace

std::optional<Decibels> Decibels::FromDouble(double db) {
  if (!(std::fabs(db) < 1e9)) return std::nullopt;
  return Decibels{std::llround(std::ldexp(db, kFractionBits))};
}

double Decibels::ToDouble() const { return std::ldexp(static_cast<double>(steps), -kFractionBits); }

std::int64_t Log2OfFactor(Decibels level) {
  const std::uint64_t log2 =
      MultiplyShift(Magnitude(level.steps), kLog2PerDecibelQ64, Decibels::kFractionBits + 64 - kLog2Bits);
  return WithSign(log2, level.steps < 0);
}

Decibels DecibelsOfPowerRatio(std::int64_t log2Ratio) {
  // Half of 20 / log2(10) per unit of log2: a power ratio, not an amplitude.
  const std::uint64_t steps =
      MultiplyShift(Magnitude(log2Ratio), kDecibelsPerLog2Q60, kLog2Bits + 60 + 1 - Decibels::kFractionBits);
  return {WithSign(steps, log2Ratio < 0)};
}

}  // namespace corvane::mix
