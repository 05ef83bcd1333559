// The powers summed in integers, and the gain found from their logarithms:
// gain dB = 10 × log10(ΣFIRST² / ΣSECOND²) − snr.
#include "mix/snr.h"

#include <cmath>

#include "mix/fixed_log.h"
#include "mix/kernels.h"

namespace corvane::mix {

void AddPower(Power& power, const std::uint8_t* first, const std::uint8_t* second, std::size_t count, int bits) {
  const KernelPath& path = AvailablePaths().back();
  const PowerLoop sumOfSquares = bits == 16 ? path.power16 : path.power8;
  power.first += sumOfSquares(first, count);
  power.second += sumOfSquares(second, count);
}

SnrGain GainForSnr(const Power& power, Decibels snr) {
  // Zero sums are turned away before Log2, since zero has no logarithm; when both are silent,
  // FIRST is the one named.
  if (power.first == 0) return {SnrGainOutcome::FirstSilent, {}};
  if (power.second == 0) return {SnrGainOutcome::SecondSilent, {}};
  const Decibels ratio = DecibelsOfPowerRatio(Log2(power.first) - Log2(power.second));
  // Equal powers have a ratio of 0 dB, so an snr of 10 dB asks for a gain of -10 dB.
  const Decibels gain{ratio.steps - snr.steps};
  const bool reached = gain >= kLeastGain && gain <= kMostGain;
  return {reached ? SnrGainOutcome::Found : SnrGainOutcome::OutOfReach, gain};
}

std::optional<double> SnrOf(const Power& power, const Level& level) {
  // Each of these zeros would otherwise reach the logarithm or the division.
  if (power.first == 0 || power.second == 0 || level.factor == 0) return std::nullopt;
  // Takes the Q20 scale off again, 2^19 becoming 0.5; the factor then counts twice below because a
  // power goes with the square of the amplitude.
  const double factor = std::ldexp(static_cast<double>(level.factor), -kFactorBits);
  return 10 * std::log10(static_cast<double>(power.first) / (static_cast<double>(power.second) * factor * factor));
}

}  // namespace corvane::mix
