// Mix: mixes another loaded sound into this one, in place.
#include <algorithm>

#include "mix/kernels.h"
#include "mix/mixable.h"
#include "sound/wave_sound.h"

int CWaveSound::Mix(const CWaveSound& other) {
  if (samples == nullptr || stopped == 0 || other.samples == nullptr || other.stopped == 0) return 0;
  if (!corvane::mix::SameFormat(header, other.header)) return 0;
  const int bits = header.bitsPerSample;
  if (!corvane::mix::MixesWidth(bits)) return 1;  // other widths pass through unmixed

  const std::size_t count = std::min(sampleBytes, other.sampleBytes) / static_cast<unsigned>(bits / 8);
  if (bits == 8) {
    corvane::mix::Mix8(samples, other.samples, count);
  } else {
    corvane::mix::Mix16(samples, other.samples, count);
  }
  return 1;
}
