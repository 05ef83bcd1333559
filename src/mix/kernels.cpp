#include "mix/kernels.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace corvane::mix {
namespace {

// log10(20) in single precision: the gain of the 8-bit scaled average.
constexpr float kGain8 = 1.3010300397872925f;

// Products of headroom at or above this exceed one quarter of full scale
// squared even after rounding to single precision, so the sum cannot clip.
constexpr std::int32_t kSumThreshold = (1 << 28) + 17;

std::int32_t Headroom(std::int32_t sample) { return 32768 - std::abs(sample); }

}  // namespace

void Mix8(std::uint8_t* first, const std::uint8_t* second, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    const int average = (first[i] + second[i]) >> 1;
    const int scaled = 128 + static_cast<int>(static_cast<float>(average - 128) * kGain8);
    first[i] = static_cast<std::uint8_t>(std::clamp(scaled, 0, 255));
  }
}

void Mix16(std::uint8_t* first, const std::uint8_t* second, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    std::int16_t a;
    std::int16_t b;
    std::memcpy(&a, first + 2 * i, 2);
    std::memcpy(&b, second + 2 * i, 2);
    std::int16_t mixed;
    if (Headroom(a) * Headroom(b) >= kSumThreshold) {
      mixed = static_cast<std::int16_t>(a + b);
    } else {
      mixed = std::abs(b) > std::abs(a) ? b : a;
    }
    std::memcpy(first + 2 * i, &mixed, 2);
  }
}

}  // namespace corvane::mix
