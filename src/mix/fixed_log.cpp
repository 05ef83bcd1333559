// The integer logarithm by repeated squaring, and the power by its series.
#include "mix/fixed_log.h"

#include <bit>

#include "mix/wide_product.h"

namespace corvane::mix {
namespace {

constexpr std::uint64_t kOne62 = std::uint64_t{1} << 62;
// ln 2 × 2^64, rounded.
constexpr std::uint64_t kLn2Q64 = 0xB17217F7D1CF79ACu;

}  // namespace

std::int64_t Log2(std::uint64_t x) {
  const int whole = 63 - std::countl_zero(x);
  // x / 2^whole in [1, 2) as Q62; a 64-bit x loses its lowest bit.
  std::uint64_t mantissa = whole <= 62 ? x << (62 - whole) : x >> 1;
  std::int64_t fraction = 0;
  // Squaring a mantissa doubles its log: the bit that carries past 2 is the
  // next bit of the fraction.
  for (int bit = kLog2Bits - 1; bit >= 0; --bit) {
    mantissa = MultiplyShift(mantissa, mantissa, 62);
    if (mantissa >= 2 * kOne62) {
      mantissa >>= 1;
      fraction |= std::int64_t{1} << bit;
    }
  }
  return (std::int64_t{whole} << kLog2Bits) | fraction;
}

std::uint64_t Exp2(std::int64_t log2, int fractionBits) {
  const std::int64_t scaled = log2 + (std::int64_t{fractionBits} << kLog2Bits);
  const std::int64_t whole = scaled >> kLog2Bits;  // rounds toward minus infinity
  const std::uint64_t fraction = static_cast<std::uint64_t>(scaled) & ((std::uint64_t{1} << kLog2Bits) - 1);
  // 2^fraction = e^t, t = fraction × ln 2 in [0, 0.7): the series' terms
  // fall below the last bit within some twenty steps.
  const std::uint64_t t = MultiplyShift(fraction, kLn2Q64, kLog2Bits + 64 - 62);  // Q62
  std::uint64_t term = kOne62;
  std::uint64_t power = kOne62;
  for (std::uint64_t k = 1; term != 0; ++k) {
    term = MultiplyShift(term, t, 62) / k;
    power += term;
  }
  // power × 2^whole / 2^62, rounded; power < 2^63, so adding the half
  // cannot carry out.
  const std::int64_t shift = 62 - whole;
  if (shift >= 64) return 0;
  return (power + (std::uint64_t{1} << (shift - 1))) >> shift;
}

}  // namespace corvane::mix
