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

[[CORVANE_NEON]] void Mix8Neon(std::uint8_t* first, const std::uint8_t* second,
                                          std::size_t count) {
  const uint8x16_t midpoint = vdupq_n_u8(0x80);
  std::size_t i = 0;
  for (; count - i >= 16; i += 16) {
    const uint8x16_t average = vhaddq_u8(vld1q_u8(first + i), vld1q_u8(second + i));
    const int8x16_t offset = vreinterpretq_s8_u8(veorq_u8(average, midpoint));
    const int16x8_t low = Scale(vmovl_s8(vget_low_s8(offset)));
    const int16x8_t high = Scale(vmovl_s8(vget_high_s8(offset)));
    // Saturating to signed bytes is the clamp to 0..255 around the midpoint.
    const int8x16_t clamped = vcombine_s8(vqmovn_s16(low), vqmovn_s16(high));
    vst1q_u8(first + i, veorq_u8(vreinterpretq_u8_s8(clamped), midpoint));
  }
  Mix8Baseline(first + i, second + i, count - i);
}

[[CORVANE_NEON gnu::always_inline]] inline uint16x4_t SumFits(uint16x4_t headroomA,
                                                                          uint16x4_t headroomB) {
  const uint32x4_t product = vmull_u16(headroomA, headroomB);
  return vmovn_u32(vcgeq_u32(product, vdupq_n_u32(kSumThreshold)));
}

[[CORVANE_NEON]] void Mix16Neon(std::uint8_t* first, const std::uint8_t* second,
                                           std::size_t count) {
  const uint16x8_t fullScale = vdupq_n_u16(0x8000);
  std::size_t i = 0;
  for (; count - i >= 8; i += 8) {
    // Byte loads: the samples need not be aligned to two.
    const int16x8_t a = vreinterpretq_s16_u8(vld1q_u8(first + 2 * i));
    const int16x8_t b = vreinterpretq_s16_u8(vld1q_u8(second + 2 * i));
    // Read unsigned, the magnitude of -32768 is 32768 as the rule has it.
    const uint16x8_t magnitudeA = vreinterpretq_u16_s16(vabsq_s16(a));
    const uint16x8_t magnitudeB = vreinterpretq_u16_s16(vabsq_s16(b));
    const uint16x8_t headroomA = vsubq_u16(fullScale, magnitudeA);
    const uint16x8_t headroomB = vsubq_u16(fullScale, magnitudeB);
    const uint16x8_t sumFits = vcombine_u16(SumFits(vget_low_u16(headroomA), vget_low_u16(headroomB)),
                                            SumFits(vget_high_u16(headroomA), vget_high_u16(headroomB)));
    const int16x8_t louder = vbslq_s16(vcgeq_u16(magnitudeA, magnitudeB), a, b);
    const int16x8_t mixed = vbslq_s16(sumFits, vaddq_s16(a, b), louder);
    vst1q_u8(first + 2 * i, vreinterpretq_u8_s16(mixed));
  }
  Mix16Baseline(first + 2 * i, second + 2 * i, count - i);
}

}  // namespace

const KernelPath* NeonPathIfSupported() {
  // Scaled and added blocks take the baseline's loops here for now.
  static constexpr KernelPath path{"neon",       Mix8Neon,     Mix16Neon,    ScaledMix8Baseline,
                                   ScaledMix16Baseline, Add8Baseline, Add16Baseline};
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
