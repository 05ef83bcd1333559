// A level in decibels held exactly, as a count of 2^-32 dB, so that a value
// given as text, drawn from a range or found from an SNR is the same number
// on every build; and its base-2 logarithm as an amplitude factor.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>

namespace corvane::mix {

struct Decibels {
  static constexpr int kFractionBits = 32;
  std::int64_t steps = 0;  // dB × 2^32

  static constexpr Decibels Whole(std::int64_t db) { return {db * (std::int64_t{1} << kFractionBits)}; }
  // Exact scaling and one rounding (halves away from zero), both the same
  // on every floating-point unit; for faces that are handed a double.
  // Nothing for a value that is not finite or past a billion dB.
  static std::optional<Decibels> FromDouble(double db);
  double ToDouble() const;

  friend constexpr auto operator<=>(Decibels, Decibels) = default;
};

// log2 of the amplitude factor 10^(dB/20), as Q52 (fixed_log.h), for
// levels within ±10,000 dB.
std::int64_t Log2OfFactor(Decibels level);

// The decibels of a power ratio given as log2 of that ratio (Q52):
// 10 × log10(ratio), rounded toward zero to the 2^-32 dB step.
Decibels DecibelsOfPowerRatio(std::int64_t log2Ratio);

}  // namespace corvane::mix
