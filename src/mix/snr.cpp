// The powers summed in integers, and the gain found from their logarithms:
// gain dB = 10 × log10(ΣFIRST² / ΣSECOND²) − snr.
#include "mix/snr.h"

#include <cmath>
#include <cstring>

#include "mix/fixed_log.h"

namespace corvane::mix {
namespace {

std::uint64_t SumOfSquares16(const std::uint8_t* bytes, std::size_t count) {
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < count; ++i) {
    std::int16_t sample;
    std::memcpy(&sample, bytes + 2 * i, 2);
    sum += static_cast<std::uint64_t>(std::int32_t{sample} * sample);
  }
  return sum;
}

std::uint64_t SumOfSquares8(const std::uint8_t* bytes, std::size_t count) {
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::int32_t offset = bytes[i] - 128;
    sum += static_cast<std::uint64_t>(offset * offset);
  }
  return sum;
}

}  // namespace

void AddPower(Power& power, const std::uint8_t* first, const std::uint8_t* second, std::size_t count, int bits) {
  const auto sumOfSquares = bits == 16 ? SumOfSquares16 : SumOfSquares8;
  power.first += sumOfSquares(first, count);
  power.second += sumOfSquares(second, count);
}

SnrGain GainForSnr(const Power& power, Decibels snr) {
  if (power.first == 0) return {SnrGainOutcome::FirstSilent, {}};
  if (power.second == 0) return {SnrGainOutcome::SecondSilent, {}};
  const Decibels ratio = DecibelsOfPowerRatio(Log2(power.first) - Log2(power.second));
  const Decibels gain{ratio.steps - snr.steps};
  const bool reached = gain >= kLeastGain && gain <= kMostGain;
  return {reached ? SnrGainOutcome::Found : SnrGainOutcome::OutOfReach, gain};
}

std::optional<double> SnrOf(const Power& power, const Level& level) {
  if (power.first == 0 || power.second == 0 || level.factor == 0) return std::nullopt;
  const double factor = std::ldexp(static_cast<double>(level.factor), -kFactorBits);
  return 10 * std::log10(static_cast<double>(power.first) / (static_cast<double>(power.second) * factor * factor));
}

}  // namespace corvane::mix
