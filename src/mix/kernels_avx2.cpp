// The AVX2 path, for the x86-64 processors that have it: 32 bytes a step in
// 16-bit lanes (32-bit ones for scaling SECOND), the tail left to the
// baseline. Compiled for AVX2 function by function, so nothing else in the
// program comes to need it.
#include "mix/kernel_paths.h"

#if defined(__x86_64__)

#include <immintrin.h>

#include <algorithm>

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

// The 8-bit rule on 32 pairs of bytes.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i MixVector8(__m256i a, __m256i b) {
  const __m256i one = _mm256_set1_epi8(1);
  const __m256i midpoint = _mm256_set1_epi8(static_cast<char>(0x80));
  // The rounding-up average, less the low bit it carried in: (a + b) >> 1.
  const __m256i average =
      _mm256_sub_epi8(_mm256_avg_epu8(a, b), _mm256_and_si256(_mm256_xor_si256(a, b), one));
  const __m256i offset = _mm256_xor_si256(average, midpoint);
  // Each byte doubled into a 16-bit lane; the arithmetic shift keeps its sign.
  const __m256i low = Scale(_mm256_srai_epi16(_mm256_unpacklo_epi8(offset, offset), 8));
  const __m256i high = Scale(_mm256_srai_epi16(_mm256_unpackhi_epi8(offset, offset), 8));
  // Saturating to signed bytes is the clamp to 0..255 around the midpoint.
  return _mm256_xor_si256(_mm256_packs_epi16(low, high), midpoint);
}

[[gnu::target("avx2")]] void Mix8Avx2(std::uint8_t* first, const std::uint8_t* second, std::size_t count) {
  std::size_t i = 0;
  for (; count - i >= 32; i += 32) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(first + i), MixVector8(Load(first + i), Load(second + i)));
  }
  Mix8Baseline(first + i, second + i, count - i);
}

// The 16-bit rule on 16 pairs of samples.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i MixVector16(__m256i a, __m256i b) {
  const __m256i fullScale = _mm256_set1_epi16(static_cast<short>(0x8000));
  const __m256i thresholdHigh = _mm256_set1_epi16(kThresholdHigh);
  const __m256i thresholdLow = _mm256_set1_epi16(kThresholdLow);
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
  return _mm256_blendv_epi8(louder, _mm256_add_epi16(a, b), sumFits);
}

[[gnu::target("avx2")]] void Mix16Avx2(std::uint8_t* first, const std::uint8_t* second, std::size_t count) {
  std::size_t i = 0;
  for (; count - i >= 16; i += 16) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(first + 2 * i),
                        MixVector16(Load(first + 2 * i), Load(second + 2 * i)));
  }
  Mix16Baseline(first + 2 * i, second + 2 * i, count - i);
}

// The Q20 factor of level.h split as high × 2^15 + low, so that a magnitude
// (at most 2^15) times either part fits 32 bits: then
// (m × factor + 2^19) >> 20 = (m × high + ((m × low + 2^19) >> 15)) >> 5,
// the rounding of level.h's ScaleOffset in 32-bit lanes.
struct SplitFactor {
  __m256i high;
  __m256i low;
};

[[gnu::target("avx2"), gnu::always_inline]] inline SplitFactor Split(std::uint32_t factor) {
  return {_mm256_set1_epi32(static_cast<int>(factor >> 15)), _mm256_set1_epi32(static_cast<int>(factor & 0x7FFF))};
}

[[gnu::target("avx2"), gnu::always_inline]] inline __m256i ScaleMagnitudes32(__m256i magnitude,
                                                                             const SplitFactor& factor) {
  const __m256i high = _mm256_mullo_epi32(magnitude, factor.high);
  const __m256i low = _mm256_add_epi32(_mm256_mullo_epi32(magnitude, factor.low), _mm256_set1_epi32(1 << 19));
  return _mm256_srli_epi32(_mm256_add_epi32(high, _mm256_srli_epi32(low, 15)), 5);
}

// Signed 16-bit samples scaled and held to 32767 above zero and 32768
// below; `fits` marks the lanes that needed no holding.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i ScaleSamples16(__m256i samples, const SplitFactor& factor,
                                                                          __m256i& fits) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i magnitude = _mm256_abs_epi16(samples);  // -32768 reads as 32768 unsigned
  // Products of up to 2^25 saturate to 65535, still past the limit.
  const __m256i scaled = _mm256_packus_epi32(ScaleMagnitudes32(_mm256_unpacklo_epi16(magnitude, zero), factor),
                                             ScaleMagnitudes32(_mm256_unpackhi_epi16(magnitude, zero), factor));
  const __m256i limit = _mm256_sub_epi16(_mm256_set1_epi16(0x7FFF), _mm256_srai_epi16(samples, 15));
  const __m256i held = _mm256_min_epu16(scaled, limit);
  fits = _mm256_cmpeq_epi16(held, scaled);
  return _mm256_sign_epi16(held, samples);
}

// For 8-bit offsets (magnitudes to 2^7) 16-bit lanes do: the factor split
// as high × 2^16 + low gives (m × high + (m × low >> 16) + 8) >> 4, exact
// wherever the result is at most 4095 (the sum saturates past that). A
// magnitude above 65535 / high would overflow m × high; it is cut to that
// bound, which still scales past every limit, as it would have.
struct SplitFactor8 {
  __m256i high;
  __m256i low;
  __m256i largest;
};

[[gnu::target("avx2"), gnu::always_inline]] inline SplitFactor8 Split8(std::uint32_t factor) {
  const std::uint32_t high = factor >> 16;
  const std::uint32_t largest = high == 0 ? 128 : std::min<std::uint32_t>(128, 0xFFFF / high);
  return {_mm256_set1_epi16(static_cast<short>(high)), _mm256_set1_epi16(static_cast<short>(factor & 0xFFFF)),
          _mm256_set1_epi16(static_cast<short>(largest))};
}

// Offsets from the midpoint in sign-extended 16-bit lanes, scaled and held
// to 127 above and 128 below.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i ScaleOffsets8(__m256i offset, const SplitFactor8& factor,
                                                                         __m256i& fits) {
  const __m256i magnitude = _mm256_min_epu16(_mm256_abs_epi16(offset), factor.largest);
  const __m256i whole = _mm256_mullo_epi16(magnitude, factor.high);
  const __m256i part = _mm256_add_epi16(_mm256_mulhi_epu16(magnitude, factor.low), _mm256_set1_epi16(8));
  const __m256i scaled = _mm256_srli_epi16(_mm256_adds_epu16(whole, part), 4);
  const __m256i limit = _mm256_sub_epi16(_mm256_set1_epi16(127), _mm256_srai_epi16(offset, 15));
  const __m256i held = _mm256_min_epu16(scaled, limit);
  fits = _mm256_cmpeq_epi16(held, scaled);
  return _mm256_sign_epi16(held, offset);
}

// Bytes scaled around the midpoint.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i ScaleSamples8(__m256i samples, const SplitFactor8& factor,
                                                                         __m256i& fits) {
  const __m256i midpoint = _mm256_set1_epi8(static_cast<char>(0x80));
  const __m256i offset = _mm256_xor_si256(samples, midpoint);
  __m256i fitsLow;
  __m256i fitsHigh;
  const __m256i low = ScaleOffsets8(_mm256_srai_epi16(_mm256_unpacklo_epi8(offset, offset), 8), factor, fitsLow);
  const __m256i high = ScaleOffsets8(_mm256_srai_epi16(_mm256_unpackhi_epi8(offset, offset), 8), factor, fitsHigh);
  fits = _mm256_packs_epi16(fitsLow, fitsHigh);
  return _mm256_xor_si256(_mm256_packs_epi16(low, high), midpoint);
}

// The lanes not marked as fitting, a bit for each byte of them.
[[gnu::target("avx2,popcnt"), gnu::always_inline]] inline unsigned ClippedBytes(__m256i fits) {
  return static_cast<unsigned>(__builtin_popcount(~static_cast<unsigned>(_mm256_movemask_epi8(fits))));
}

[[gnu::target("avx2,popcnt")]] std::uint64_t ScaledMix16Avx2(std::uint8_t* first, const std::uint8_t* second,
                                                             std::size_t count, std::uint32_t factor) {
  const SplitFactor split = Split(factor);
  std::uint64_t clippedBytes = 0;
  std::size_t i = 0;
  for (; count - i >= 16; i += 16) {
    __m256i fits;
    const __m256i b = ScaleSamples16(Load(second + 2 * i), split, fits);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(first + 2 * i), MixVector16(Load(first + 2 * i), b));
    clippedBytes += ClippedBytes(fits);
  }
  return clippedBytes / 2 + ScaledMix16Baseline(first + 2 * i, second + 2 * i, count - i, factor);
}

[[gnu::target("avx2,popcnt")]] std::uint64_t Add16Avx2(std::uint8_t* first, const std::uint8_t* second,
                                                       std::size_t count, std::uint32_t factor) {
  const SplitFactor split = Split(factor);
  std::uint64_t clippedBytes = 0;
  std::size_t i = 0;
  for (; count - i >= 16; i += 16) {
    __m256i fits;
    const __m256i a = Load(first + 2 * i);
    const __m256i b = ScaleSamples16(Load(second + 2 * i), split, fits);
    const __m256i sum = _mm256_adds_epi16(a, b);
    fits = _mm256_and_si256(fits, _mm256_cmpeq_epi16(sum, _mm256_add_epi16(a, b)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(first + 2 * i), sum);
    clippedBytes += ClippedBytes(fits);
  }
  return clippedBytes / 2 + Add16Baseline(first + 2 * i, second + 2 * i, count - i, factor);
}

[[gnu::target("avx2,popcnt")]] std::uint64_t ScaledMix8Avx2(std::uint8_t* first, const std::uint8_t* second,
                                                            std::size_t count, std::uint32_t factor) {
  const SplitFactor8 split = Split8(factor);
  std::uint64_t clipped = 0;
  std::size_t i = 0;
  for (; count - i >= 32; i += 32) {
    __m256i fits;
    const __m256i b = ScaleSamples8(Load(second + i), split, fits);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(first + i), MixVector8(Load(first + i), b));
    clipped += ClippedBytes(fits);
  }
  return clipped + ScaledMix8Baseline(first + i, second + i, count - i, factor);
}

[[gnu::target("avx2,popcnt")]] std::uint64_t Add8Avx2(std::uint8_t* first, const std::uint8_t* second,
                                                      std::size_t count, std::uint32_t factor) {
  const __m256i midpoint = _mm256_set1_epi8(static_cast<char>(0x80));
  const SplitFactor8 split = Split8(factor);
  std::uint64_t clipped = 0;
  std::size_t i = 0;
  for (; count - i >= 32; i += 32) {
    __m256i fits;
    // Offsets from the midpoint, summed with signed saturation.
    const __m256i a = _mm256_xor_si256(Load(first + i), midpoint);
    const __m256i b = _mm256_xor_si256(ScaleSamples8(Load(second + i), split, fits), midpoint);
    const __m256i sum = _mm256_adds_epi8(a, b);
    fits = _mm256_and_si256(fits, _mm256_cmpeq_epi8(sum, _mm256_add_epi8(a, b)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(first + i), _mm256_xor_si256(sum, midpoint));
    clipped += ClippedBytes(fits);
  }
  return clipped + Add8Baseline(first + i, second + i, count - i, factor);
}

// Four 64-bit sums, each 32-bit lane of `pairs` read as unsigned added in.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i AddWidened(__m256i sums, __m256i pairs) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i widened = _mm256_add_epi64(_mm256_unpacklo_epi32(pairs, zero), _mm256_unpackhi_epi32(pairs, zero));
  return _mm256_add_epi64(sums, widened);
}

[[gnu::target("avx2"), gnu::always_inline]] inline std::uint64_t Total(__m256i sums) {
  std::uint64_t lanes[4];  // stored unaligned: the Windows stack does not keep 32-byte alignment
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(lanes), sums);
  return lanes[0] + lanes[1] + lanes[2] + lanes[3];
}

[[gnu::target("avx2")]] std::uint64_t Power8Avx2(const std::uint8_t* bytes, std::size_t count) {
  const __m256i midpoint = _mm256_set1_epi8(static_cast<char>(0x80));
  __m256i sums = _mm256_setzero_si256();
  std::size_t i = 0;
  for (; count - i >= 32; i += 32) {
    const __m256i offset = _mm256_xor_si256(Load(bytes + i), midpoint);
    const __m256i low = _mm256_srai_epi16(_mm256_unpacklo_epi8(offset, offset), 8);
    const __m256i high = _mm256_srai_epi16(_mm256_unpackhi_epi8(offset, offset), 8);
    sums = AddWidened(sums, _mm256_add_epi32(_mm256_madd_epi16(low, low), _mm256_madd_epi16(high, high)));
  }
  return Total(sums) + Power8Baseline(bytes + i, count - i);
}

// Two squares summed in a 32-bit lane reach 2^31 at most (both -32768):
// exact, read as unsigned.
[[gnu::target("avx2")]] std::uint64_t Power16Avx2(const std::uint8_t* bytes, std::size_t count) {
  __m256i sums = _mm256_setzero_si256();
  std::size_t i = 0;
  for (; count - i >= 16; i += 16) {
    const __m256i samples = Load(bytes + 2 * i);
    sums = AddWidened(sums, _mm256_madd_epi16(samples, samples));
  }
  return Total(sums) + Power16Baseline(bytes + 2 * i, count - i);
}

}  // namespace

const KernelPath* Avx2PathIfSupported() {
  static constexpr KernelPath path{"avx2",          Mix8Avx2, Mix16Avx2,  ScaledMix8Avx2,
                                   ScaledMix16Avx2, Add8Avx2, Add16Avx2,  Power8Avx2,
                                   Power16Avx2};
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") ? &path : nullptr;
}

}  // namespace corvane::mix

#else

const corvane::mix::KernelPath* corvane::mix::Avx2PathIfSupported() { return nullptr; }

#endif
