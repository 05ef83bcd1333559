// The loops of MixWindow over the reference rules, one per width, rule and
// whether SECOND is scaled, each simple enough for the compiler to vectorise.
#include "mix/mix_window.h"

#include <cstring>

#include "mix/add_rule.h"
#include "mix/kernels.h"
#include "mix/rules.h"

namespace corvane::mix {
namespace {

template <Rule kRule, bool kScaled>
std::uint64_t Mix16Loop(std::uint8_t* first, const std::uint8_t* second, std::size_t count, std::uint32_t factor) {
  std::uint64_t clipped = 0;
  for (std::size_t i = 0; i < count; ++i) {
    std::int16_t a;
    std::int16_t b;
    std::memcpy(&a, first + 2 * i, 2);
    std::memcpy(&b, second + 2 * i, 2);
    bool scaleClipped = false;
    if constexpr (kScaled) b = ScaleSample16(b, factor, scaleClipped);
    bool sumClipped = false;
    const std::int16_t mixed = kRule == Rule::Add ? AddSample16(a, b, sumClipped) : MixSample16(a, b);
    clipped += scaleClipped || sumClipped;
    std::memcpy(first + 2 * i, &mixed, 2);
  }
  return clipped;
}

template <Rule kRule, bool kScaled>
std::uint64_t Mix8Loop(std::uint8_t* first, const std::uint8_t* second, std::size_t count, std::uint32_t factor) {
  std::uint64_t clipped = 0;
  for (std::size_t i = 0; i < count; ++i) {
    std::uint8_t b = second[i];
    bool scaleClipped = false;
    if constexpr (kScaled) b = ScaleSample8(b, factor, scaleClipped);
    bool sumClipped = false;
    first[i] = kRule == Rule::Add ? AddSample8(first[i], b, sumClipped) : MixSample8(first[i], b);
    clipped += scaleClipped || sumClipped;
  }
  return clipped;
}

}  // namespace

void MixWindow(std::uint8_t* first, const std::uint8_t* second, std::size_t count, int bits, const Level& level,
               Rule rule, Counts& counts) {
  const std::uint32_t factor = level.factor;
  const bool scaled = !level.unity();
  std::uint64_t clipped = 0;
  if (bits == 16) {
    if (rule == Rule::Add) {
      clipped = scaled ? Mix16Loop<Rule::Add, true>(first, second, count, factor)
                       : Mix16Loop<Rule::Add, false>(first, second, count, factor);
    } else if (scaled) {
      clipped = Mix16Loop<Rule::Headroom, true>(first, second, count, factor);
    } else {
      Mix16(first, second, count);
    }
  } else if (bits == 8) {
    if (rule == Rule::Add) {
      clipped = scaled ? Mix8Loop<Rule::Add, true>(first, second, count, factor)
                       : Mix8Loop<Rule::Add, false>(first, second, count, factor);
    } else if (scaled) {
      clipped = Mix8Loop<Rule::Headroom, true>(first, second, count, factor);
    } else {
      Mix8(first, second, count);
    }
  }
  counts.clipped += clipped;
}

}  // namespace corvane::mix
