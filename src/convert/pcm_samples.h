// 8- and 16-bit PCM samples as floats from -1 to 1, and back, scaled as sox
// scales them: 16-bit by 32768, 8-bit about its midpoint 128 by 128.
#pragma once

#include <cstdint>

namespace corvane {

float DecodedSample(const std::uint8_t* at, int bitsPerSample);

// Rounded to the nearest step, halves up, and held inside the width's range,
// as sox writes a sample without dither.
void EncodeSample(double value, std::uint8_t* at, int bitsPerSample);

}  // namespace corvane
