// The portable baseline, looping over the reference rules, and the choice
// of the path Mix8, Mix16 and the power run on.
#include <array>
#include <cstring>

#include "mix/add_rule.h"
#include "mix/kernel_paths.h"
#include "mix/level.h"
#include "mix/rules.h"

namespace corvane::mix {

// Works element by element, so a vector path can hand over its tail at any element boundary and
// get the same bytes. A count of zero touches nothing.
void Mix8Baseline(std::uint8_t* first, const std::uint8_t* second, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) first[i] = MixSample8(first[i], second[i]);
}

void Mix16Baseline(std::uint8_t* first, const std::uint8_t* second, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    std::int16_t a;
    std::int16_t b;
    // Copied through memcpy because the bytes may start at an odd address, where reading through
    // an int16_t pointer would be undefined.
    std::memcpy(&a, first + 2 * i, 2);
    std::memcpy(&b, second + 2 * i, 2);
    const std::int16_t mixed = MixSample16(a, b);
    std::memcpy(first + 2 * i, &mixed, 2);
  }
}

namespace {

// kAdd is fixed at compile time, so the loop carries no run-time choice between the plain sum and
// the headroom rule; SECOND is scaled first in both.
template <bool kAdd>
std::uint64_t Level8(std::uint8_t* first, const std::uint8_t* second, std::size_t count, std::uint32_t factor) {
  std::uint64_t clipped = 0;
  for (std::size_t i = 0; i < count; ++i) {
    bool scaleClipped = false;
    bool sumClipped = false;
    const std::uint8_t b = ScaleSample8(second[i], factor, scaleClipped);
    first[i] = kAdd ? AddSample8(first[i], b, sumClipped) : MixSample8(first[i], b);
    // Adds one per element at most, even when both the scaling and the sum clip. With kAdd false,
    // sumClipped stays false and only the scaling counts.
    clipped += scaleClipped || sumClipped;
  }
  return clipped;
}

template <bool kAdd>
std::uint64_t Level16(std::uint8_t* first, const std::uint8_t* second, std::size_t count, std::uint32_t factor) {
  std::uint64_t clipped = 0;
  for (std::size_t i = 0; i < count; ++i) {
    std::int16_t a;
    std::int16_t b;
    std::memcpy(&a, first + 2 * i, 2);
    std::memcpy(&b, second + 2 * i, 2);
    bool scaleClipped = false;
    bool sumClipped = false;
    // Only the local copy is scaled; the bytes of `second` stay as they were.
    b = ScaleSample16(b, factor, scaleClipped);
    const std::int16_t mixed = kAdd ? AddSample16(a, b, sumClipped) : MixSample16(a, b);
    std::memcpy(first + 2 * i, &mixed, 2);
    clipped += scaleClipped || sumClipped;
  }
  return clipped;
}

}  // namespace

std::uint64_t ScaledMix8Baseline(std::uint8_t* first, const std::uint8_t* second, std::size_t count,
                                 std::uint32_t factor) {
  return Level8<false>(first, second, count, factor);
}

std::uint64_t ScaledMix16Baseline(std::uint8_t* first, const std::uint8_t* second, std::size_t count,
                                  std::uint32_t factor) {
  return Level16<false>(first, second, count, factor);
}

std::uint64_t Add8Baseline(std::uint8_t* first, const std::uint8_t* second, std::size_t count, std::uint32_t factor) {
  return Level8<true>(first, second, count, factor);
}

std::uint64_t Add16Baseline(std::uint8_t* first, const std::uint8_t* second, std::size_t count,
                            std::uint32_t factor) {
  return Level16<true>(first, second, count, factor);
}

std::uint64_t Power8Baseline(const std::uint8_t* bytes, std::size_t count) {
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < count; ++i) {
    // The byte is promoted to int before the subtraction, so byte 0 gives -128 and adds 16384,
    // while byte 128 adds nothing.
    const std::int32_t offset = bytes[i] - 128;
    sum += static_cast<std::uint64_t>(offset * offset);
  }
  return sum;
}

std::uint64_t Power16Baseline(const std::uint8_t* bytes, std::size_t count) {
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < count; ++i) {
    std::int16_t sample;
    std::memcpy(&sample, bytes + 2 * i, 2);
    // The largest square, from -32768, is 2^30 and fits 32 bits; the 64-bit sum could wrap only
    // from 2^34 such samples on.
    sum += static_cast<std::uint64_t>(std::int32_t{sample} * sample);
  }
  return sum;
}

namespace {

// Found once; a fixed array, so that no mix ever allocates.
struct PathList {
  // One slot for the baseline and one for each of the two probes below; a further probe needs a
  // larger array.
  std::array<KernelPath, 3> paths;
  std::size_t count = 0;

  PathList() {
    // Positional: the order must follow KernelPath's fields. Loops of the same type, such as
    // scaledMix8 and add8, could be swapped without a compile error.
    paths[count++] = {"baseline",          Mix8Baseline, Mix16Baseline,  ScaledMix8Baseline,
                      ScaledMix16Baseline, Add8Baseline, Add16Baseline, Power8Baseline,
                      Power16Baseline};
    // Order matters: the last path added is the one Mix8 and Mix16 run.
    for (const KernelPath* path : {Avx2PathIfSupported(), NeonPathIfSupported()}) {
      if (path != nullptr) paths[count++] = *path;
    }
  }
};

}  // namespace

std::span<const KernelPath> AvailablePaths() {
  // Built on the first call, which the language makes thread-safe, and kept until exit, so the
  // returned span stays valid.
  static const PathList list;
  return {list.paths.data(), list.count};
}

void Mix8(std::uint8_t* first, const std::uint8_t* second, std::size_t count) {
  // The list always holds the baseline, so back() has an element even when both probes give null.
  AvailablePaths().back().mix8(first, second, count);
}

void Mix16(std::uint8_t* first, const std::uint8_t* second, std::size_t count) {
  AvailablePaths().back().mix16(first, second, count);
}

}  // namespace corvane::mix
