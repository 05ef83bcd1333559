// The AVX2 path, for the x86-64 processors that have it: 32 bytes a step in
// 16-bit lanes, the tail left to the baseline. Compiled for AVX2 function by
// function, so nothing else in the program comes to need it.
#include "mix/kernel_paths.h"

#if defined(__x86_64__)

#include <immintrin.h>

#include "mix/fixed_gain.h"

namespace corvane::mix {
namespace {

// The headroom product in 16-bit halves reaches kSumThreshold when
// high + (low >= kThresholdLow) > kThresholdHigh.
constexpr short kThresholdHigh = kSumThreshold >> 16;
constexpr short kThresholdLow = kSumThreshold & 0xFFFF;

// Helpers are always inlined: a vector passed on the Windows stack may be
// misaligned.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i Load(const std::uint8_t* bytes) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes));
}

// Offsets from the midpoint, sign-extended to 16 bits, scaled by the gain.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i Scale(__m256i offset) {
  const __m256i distance = _mm256_abs_epi16(offset);
  const __m256i gained =
      _mm256_add_epi16(distance, _mm256_mulhi_epu16(distance, _mm256_set1_epi16(kGainFraction)));
  return _mm256_sign_epi16(gained, offset);
}

[[gnu::target("avx2")]] void Mix8Avx2(std::uint8_t* first, const std::uint8_t* second, std::size_t count) {
  const __m256i one = _mm256_set1_epi8(1);
  const __m256i midpoint = _mm256_set1_epi8(static_cast<char>(0x80));
  std::size_t i = 0;
  for (; count - i >= 32; i += 32) {
    const __m256i a = Load(first + i);
    const __m256i b = Load(second + i);
    // The rounding-up average, less the low bit it carried in: (a + b) >> 1.
    const __m256i average =
        _mm256_sub_epi8(_mm256_avg_epu8(a, b), _mm256_and_si256(_mm256_xor_si256(a, b), one));
    const __m256i offset = _mm256_xor_si256(average, midpoint);
    // Each byte doubled into a 16-bit lane; the arithmetic shift keeps its sign.
    const __m256i low = Scale(_mm256_srai_epi16(_mm256_unpacklo_epi8(offset, offset), 8));
    const __m256i high = Scale(_mm256_srai_epi16(_mm256_unpackhi_epi8(offset, offset), 8));
    // Saturating to signed bytes is the clamp to 0..255 around the midpoint.
    const __m256i mixed = _mm256_xor_si256(_mm256_packs_epi16(low, high), midpoint);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(first + i), mixed);
  }
  Mix8Baseline(first + i, second + i, count - i);
}

[[gnu::target("avx2")]] void Mix16Avx2(std::uint8_t* first, const std::uint8_t* second, std::size_t count) {
  const __m256i fullScale = _mm256_set1_epi16(static_cast<short>(0x8000));
  const __m256i thresholdHigh = _mm256_set1_epi16(kThresholdHigh);
  const __m256i thresholdLow = _mm256_set1_epi16(kThresholdLow);
  std::size_t i = 0;
  for (; count - i >= 16; i += 16) {
    const __m256i a = Load(first + 2 * i);
    const __m256i b = Load(second + 2 * i);
    // Read unsigned, the magnitude of -32768 is 32768 as the rule has it.
    const __m256i magnitudeA = _mm256_abs_epi16(a);
    const __m256i magnitudeB = _mm256_abs_epi16(b);
    const __m256i headroomA = _mm256_sub_epi16(fullScale, magnitudeA);
    const __m256i headroomB = _mm256_sub_epi16(fullScale, magnitudeB);
    const __m256i high = _mm256_mulhi_epu16(headroomA, headroomB);
    const __m256i low = _mm256_mullo_epi16(headroomA, headroomB);
    const __m256i lowReached = _mm256_cmpeq_epi16(_mm256_max_epu16(low, thresholdLow), low);
    // Subtracting the all-ones mask adds one; the product is at most 2^30,
    // so the high half stays positive for the signed compare.
    const __m256i sumFits = _mm256_cmpgt_epi16(_mm256_sub_epi16(high, lowReached), thresholdHigh);
    const __m256i keepA = _mm256_cmpeq_epi16(_mm256_max_epu16(magnitudeA, magnitudeB), magnitudeA);
    const __m256i louder = _mm256_blendv_epi8(b, a, keepA);
    const __m256i mixed = _mm256_blendv_epi8(louder, _mm256_add_epi16(a, b), sumFits);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(first + 2 * i), mixed);
  }
  Mix16Baseline(first + 2 * i, second + 2 * i, count - i);
}

}  // namespace

const KernelPath* Avx2PathIfSupported() {
  static constexpr KernelPath path{"avx2", Mix8Avx2, Mix16Avx2};
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") ? &path : nullptr;
}

}  // namespace corvane::mix

#else

const corvane::mix::KernelPath* corvane::mix::Avx2PathIfSupported() { return nullptr; }

#endif
