#include "convert/pcm_samples.h"

#include <algorithm>
#include <cmath>

namespace corvane {

float DecodedSample(const std::uint8_t* at, int bitsPerSample) {
  if (bitsPerSample == 8) return (static_cast<float>(at[0]) - 128.0f) / 128.0f;
  const auto sample = static_cast<std::int16_t>(at[0] | at[1] << 8);
  return static_cast<float>(sample) / 32768.0f;
}

void EncodeSample(double value, std::uint8_t* at, int bitsPerSample) {
  const double steps = bitsPerSample == 8 ? 128.0 : 32768.0;
  // A resampled peak, or a float sample, may pass full scale: it is held there.
  const double step = std::clamp(std::floor(value * steps + 0.5), -steps, steps - 1.0);
  const auto sample = static_cast<std::int32_t>(step);
  if (bitsPerSample == 8) {
    at[0] = static_cast<std::uint8_t>(sample + 128);
  } else {
    at[0] = static_cast<std::uint8_t>(sample & 0xFF);
    at[1] = static_cast<std::uint8_t>((sample >> 8) & 0xFF);
  }
}

}  // namespace corvane
