// The NEON path: 16 bytes a step, the tail left to the baseline. On 32-bit
// ARM it serves the processors that have NEON, compiled for it function by
// function, since the hard-float baseline does not require it; on aarch64
// Advanced SIMD is always there.
#include "mix/kernel_paths.h"

#if defined(__arm__) || defined(__aarch64__)

#include <arm_neon.h>

#if defined(__arm__)
#include <asm/hwcap.h>
#include <sys/auxv.h>
#define CORVANE_NEON gnu::target("fpu=neon"),
#else
#define CORVANE_NEON
#endif

#include "mix/fixed_gain.h"

namespace corvane::mix {
namespace {

// vqdmulh doubles the product before taking its high half.
static_assert(kGainFraction % 2 == 0);
constexpr std::int16_t kHalfGainFraction = kGainFraction / 2;

// Offsets from the midpoint, widened to 16 bits, scaled by the gain.
[[CORVANE_NEON gnu::always_inline]] inline int16x8_t Scale(int16x8_t offset) {
  const int16x8_t distance = vabsq_s16(offset);
  const int16x8_t gained = vaddq_s16(distance, vqdmulhq_n_s16(distance, kHalfGainFraction));
  const int16x8_t negative = vshrq_n_s16(offset, 15);
  return vsubq_s16(veorq_s16(gained, negative), negative);
}

// The 8-bit rule on 16 pairs of bytes.
[[CORVANE_NEON gnu::always_inline]] inline uint8x16_t MixVector8(uint8x16_t a, uint8x16_t b) {
  const uint8x16_t midpoint = vdupq_n_u8(0x80);
  const uint8x16_t average = vhaddq_u8(a, b);
  const int8x16_t offset = vreinterpretq_s8_u8(veorq_u8(average, midpoint));
  const int16x8_t low = Scale(vmovl_s8(vget_low_s8(offset)));
  const int16x8_t high = Scale(vmovl_s8(vget_high_s8(offset)));
  // Saturating to signed bytes is the clamp to 0..255 around the midpoint.
  const int8x16_t clamped = vcombine_s8(vqmovn_s16(low), vqmovn_s16(high));
  return veorq_u8(vreinterpretq_u8_s8(clamped), midpoint);
}

[[CORVANE_NEON]] void Mix8Neon(std::uint8_t* first, const std::uint8_t* second, std::size_t count) {
  std::size_t i = 0;
  for (; count - i >= 16; i += 16) vst1q_u8(first + i, MixVector8(vld1q_u8(first + i), vld1q_u8(second + i)));
  Mix8Baseline(first + i, second + i, count - i);
}

[[CORVANE_NEON gnu::always_inline]] inline uint16x4_t SumFits(uint16x4_t headroomA, uint16x4_t headroomB) {
  const uint32x4_t product = vmull_u16(headroomA, headroomB);
  return vmovn_u32(vcgeq_u32(product, vdupq_n_u32(kSumThreshold)));
}

// The 16-bit rule on 8 pairs of samples.
[[CORVANE_NEON gnu::always_inline]] inline int16x8_t MixVector16(int16x8_t a, int16x8_t b) {
  const uint16x8_t fullScale = vdupq_n_u16(0x8000);
  // Read unsigned, the magnitude of -32768 is 32768 as the rule has it.
  const uint16x8_t magnitudeA = vreinterpretq_u16_s16(vabsq_s16(a));
  const uint16x8_t magnitudeB = vreinterpretq_u16_s16(vabsq_s16(b));
  const uint16x8_t headroomA = vsubq_u16(fullScale, magnitudeA);
  const uint16x8_t headroomB = vsubq_u16(fullScale, magnitudeB);
  const uint16x8_t sumFits = vcombine_u16(SumFits(vget_low_u16(headroomA), vget_low_u16(headroomB)),
                                          SumFits(vget_high_u16(headroomA), vget_high_u16(headroomB)));
  const int16x8_t louder = vbslq_s16(vcgeq_u16(magnitudeA, magnitudeB), a, b);
  return vbslq_s16(sumFits, vaddq_s16(a, b), louder);
}

// Byte loads: the samples need not be aligned to two.
[[CORVANE_NEON gnu::always_inline]] inline int16x8_t Load16(const std::uint8_t* bytes) {
  return vreinterpretq_s16_u8(vld1q_u8(bytes));
}

[[CORVANE_NEON]] void Mix16Neon(std::uint8_t* first, const std::uint8_t* second, std::size_t count) {
  std::size_t i = 0;
  for (; count - i >= 8; i += 8) {
    vst1q_u8(first + 2 * i, vreinterpretq_u8_s16(MixVector16(Load16(first + 2 * i), Load16(second + 2 * i))));
  }
  Mix16Baseline(first + 2 * i, second + 2 * i, count - i);
}

// The Q20 factor of level.h split as high × 2^16 + low: for a magnitude m
// (at most 2^15), (m × factor + 2^19) >> 20 is
// (m × high + (m × low >> 16) + 8) >> 4, every step in 32-bit lanes.
struct SplitFactor {
  uint16x4_t high;
  uint16x4_t low;
};

[[CORVANE_NEON gnu::always_inline]] inline SplitFactor Split(std::uint32_t factor) {
  return {vdup_n_u16(static_cast<std::uint16_t>(factor >> 16)), vdup_n_u16(static_cast<std::uint16_t>(factor))};
}

[[CORVANE_NEON gnu::always_inline]] inline uint16x4_t ScaleMagnitudes(uint16x4_t magnitude, const SplitFactor& factor) {
  const uint32x4_t whole = vsraq_n_u32(vmull_u16(magnitude, factor.high), vmull_u16(magnitude, factor.low), 16);
  // Saturating to 16 bits keeps a product past full scale past every limit.
  return vqmovn_u32(vrshrq_n_u32(whole, 4));
}

// Signed 16-bit lanes scaled and held to `most` above zero and `most` + 1
// below; `fits` marks the lanes that needed no holding.
[[CORVANE_NEON gnu::always_inline]] inline int16x8_t ScaleLanes(int16x8_t value, const SplitFactor& factor,
                                                                std::uint16_t most, uint16x8_t& fits) {
  const uint16x8_t magnitude = vreinterpretq_u16_s16(vabsq_s16(value));  // -32768 reads as 32768 unsigned
  const uint16x8_t scaled = vcombine_u16(ScaleMagnitudes(vget_low_u16(magnitude), factor),
                                         ScaleMagnitudes(vget_high_u16(magnitude), factor));
  const int16x8_t negative = vshrq_n_s16(value, 15);
  const uint16x8_t limit = vsubq_u16(vdupq_n_u16(most), vreinterpretq_u16_s16(negative));
  const uint16x8_t held = vminq_u16(scaled, limit);
  fits = vceqq_u16(held, scaled);
  const int16x8_t magnitudeHeld = vreinterpretq_s16_u16(held);
  return vsubq_s16(veorq_s16(magnitudeHeld, negative), negative);
}

// Bytes scaled around the midpoint, through sign-extended 16-bit lanes.
[[CORVANE_NEON gnu::always_inline]] inline uint8x16_t ScaleSamples8(uint8x16_t samples, const SplitFactor& factor,
                                                                    uint8x16_t& fits) {
  const uint8x16_t midpoint = vdupq_n_u8(0x80);
  const int8x16_t offset = vreinterpretq_s8_u8(veorq_u8(samples, midpoint));
  uint16x8_t fitsLow;
  uint16x8_t fitsHigh;
  const int16x8_t low = ScaleLanes(vmovl_s8(vget_low_s8(offset)), factor, 127, fitsLow);
  const int16x8_t high = ScaleLanes(vmovl_s8(vget_high_s8(offset)), factor, 127, fitsHigh);
  fits = vcombine_u8(vmovn_u16(fitsLow), vmovn_u16(fitsHigh));
  return veorq_u8(vreinterpretq_u8_s8(vcombine_s8(vqmovn_s16(low), vqmovn_s16(high))), midpoint);
}

// Counts the lanes not marked as fitting, a lane's bytes each adding one.
[[CORVANE_NEON gnu::always_inline]] inline uint32x4_t CountClipped(uint32x4_t counts, uint8x16_t fits) {
  return vpadalq_u16(counts, vpaddlq_u8(vshrq_n_u8(vmvnq_u8(fits), 7)));
}

[[CORVANE_NEON gnu::always_inline]] inline std::uint64_t Total(uint32x4_t counts) {
  return std::uint64_t{vgetq_lane_u32(counts, 0)} + vgetq_lane_u32(counts, 1) + vgetq_lane_u32(counts, 2) +
         vgetq_lane_u32(counts, 3);
}

[[CORVANE_NEON]] std::uint64_t ScaledMix16Neon(std::uint8_t* first, const std::uint8_t* second, std::size_t count,
                                                std::uint32_t factor) {
  const SplitFactor split = Split(factor);
  uint32x4_t clippedBytes = vdupq_n_u32(0);
  std::size_t i = 0;
  for (; count - i >= 8; i += 8) {
    uint16x8_t fits;
    const int16x8_t b = ScaleLanes(Load16(second + 2 * i), split, 32767, fits);
    vst1q_u8(first + 2 * i, vreinterpretq_u8_s16(MixVector16(Load16(first + 2 * i), b)));
    clippedBytes = CountClipped(clippedBytes, vreinterpretq_u8_u16(fits));
  }
  return Total(clippedBytes) / 2 + ScaledMix16Baseline(first + 2 * i, second + 2 * i, count - i, factor);
}

[[CORVANE_NEON]] std::uint64_t Add16Neon(std::uint8_t* first, const std::uint8_t* second, std::size_t count,
                                          std::uint32_t factor) {
  const SplitFactor split = Split(factor);
  uint32x4_t clippedBytes = vdupq_n_u32(0);
  std::size_t i = 0;
  for (; count - i >= 8; i += 8) {
    uint16x8_t fits;
    const int16x8_t a = Load16(first + 2 * i);
    const int16x8_t b = ScaleLanes(Load16(second + 2 * i), split, 32767, fits);
    const int16x8_t sum = vqaddq_s16(a, b);
    fits = vandq_u16(fits, vceqq_s16(sum, vaddq_s16(a, b)));
    vst1q_u8(first + 2 * i, vreinterpretq_u8_s16(sum));
    clippedBytes = CountClipped(clippedBytes, vreinterpretq_u8_u16(fits));
  }
  return Total(clippedBytes) / 2 + Add16Baseline(first + 2 * i, second + 2 * i, count - i, factor);
}

[[CORVANE_NEON]] std::uint64_t ScaledMix8Neon(std::uint8_t* first, const std::uint8_t* second, std::size_t count,
                                               std::uint32_t factor) {
  const SplitFactor split = Split(factor);
  uint32x4_t clipped = vdupq_n_u32(0);
  std::size_t i = 0;
  for (; count - i >= 16; i += 16) {
    uint8x16_t fits;
    const uint8x16_t b = ScaleSamples8(vld1q_u8(second + i), split, fits);
    vst1q_u8(first + i, MixVector8(vld1q_u8(first + i), b));
    clipped = CountClipped(clipped, fits);
  }
  return Total(clipped) + ScaledMix8Baseline(first + i, second + i, count - i, factor);
}

[[CORVANE_NEON]] std::uint64_t Add8Neon(std::uint8_t* first, const std::uint8_t* second, std::size_t count,
                                         std::uint32_t factor) {
  const uint8x16_t midpoint = vdupq_n_u8(0x80);
  const SplitFactor split = Split(factor);
  uint32x4_t clipped = vdupq_n_u32(0);
  std::size_t i = 0;
  for (; count - i >= 16; i += 16) {
    uint8x16_t fits;
    // Offsets from the midpoint, summed with signed saturation.
    const int8x16_t a = vreinterpretq_s8_u8(veorq_u8(vld1q_u8(first + i), midpoint));
    const int8x16_t b = vreinterpretq_s8_u8(veorq_u8(ScaleSamples8(vld1q_u8(second + i), split, fits), midpoint));
    const int8x16_t sum = vqaddq_s8(a, b);
    fits = vandq_u8(fits, vceqq_s8(sum, vaddq_s8(a, b)));
    vst1q_u8(first + i, veorq_u8(vreinterpretq_u8_s8(sum), midpoint));
    clipped = CountClipped(clipped, fits);
  }
  return Total(clipped) + Add8Baseline(first + i, second + i, count - i, factor);
}

// Squares are at most 2^30: read as unsigned, pairs of them summed into the 64-bit lanes.
[[CORVANE_NEON gnu::always_inline]] inline uint64x2_t AddSquares(uint64x2_t sums, int16x8_t samples) {
  const int32x4_t low = vmull_s16(vget_low_s16(samples), vget_low_s16(samples));
  const int32x4_t high = vmull_s16(vget_high_s16(samples), vget_high_s16(samples));
  return vpadalq_u32(vpadalq_u32(sums, vreinterpretq_u32_s32(low)), vreinterpretq_u32_s32(high));
}

[[CORVANE_NEON]] std::uint64_t Power8Neon(const std::uint8_t* bytes, std::size_t count) {
  const uint8x16_t midpoint = vdupq_n_u8(0x80);
  uint64x2_t sums = vdupq_n_u64(0);
  std::size_t i = 0;
  for (; count - i >= 16; i += 16) {
    const int8x16_t offset = vreinterpretq_s8_u8(veorq_u8(vld1q_u8(bytes + i), midpoint));
    sums = AddSquares(sums, vmovl_s8(vget_low_s8(offset)));
    sums = AddSquares(sums, vmovl_s8(vget_high_s8(offset)));
  }
  return vgetq_lane_u64(sums, 0) + vgetq_lane_u64(sums, 1) + Power8Baseline(bytes + i, count - i);
}

[[CORVANE_NEON]] std::uint64_t Power16Neon(const std::uint8_t* bytes, std::size_t count) {
  uint64x2_t sums = vdupq_n_u64(0);
  std::size_t i = 0;
  for (; count - i >= 8; i += 8) sums = AddSquares(sums, Load16(bytes + 2 * i));
  return vgetq_lane_u64(sums, 0) + vgetq_lane_u64(sums, 1) + Power16Baseline(bytes + 2 * i, count - i);
}

}  // namespace

const KernelPath* NeonPathIfSupported() {
  static constexpr KernelPath path{"neon",          Mix8Neon, Mix16Neon,  ScaledMix8Neon,
                                   ScaledMix16Neon, Add8Neon, Add16Neon,  Power8Neon,
                                   Power16Neon};
#if defined(__arm__)
  return (getauxval(AT_HWCAP) & HWCAP_NEON) != 0 ? &path : nullptr;
#else
  return &path;
#endif
}

}  // namespace corvane::mix

#else

const corvane::mix::KernelPath* corvane::mix::NeonPathIfSupported() { return nullptr; }

#endif
