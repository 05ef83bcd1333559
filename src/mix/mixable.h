// Which sounds the mixer takes: one rule for every road of the mix, the
// conversion and the words.
#pragma once

#include "sound/wave_sound.h"

namespace corvane::mix {

// 8-bit unsigned and 16-bit signed samples are mixed; other widths pass
// through unmixed.
constexpr bool MixesWidth(int bitsPerSample) { return bitsPerSample == 8 || bitsPerSample == 16; }

// Channels, rate and width alike: SECOND's samples line up with FIRST's.
constexpr bool SameFormat(const WaveFileHeader& a, const WaveFileHeader& b) {
  return a.channels == b.channels && a.samplesPerSecond == b.samplesPerSecond && a.bitsPerSample == b.bitsPerSample;
}

}  // namespace corvane::mix
