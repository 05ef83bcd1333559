// The mixing loops over raw little-endian sample bytes at any alignment.
// `count` is the number of elements (bytes for 8-bit, pairs of bytes for
// 16-bit); `first` is mixed in place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace corvane::mix {

using MixLoop = void (*)(std::uint8_t* first, const std::uint8_t* second, std::size_t count);
// SECOND scaled by a Q20 factor (level.h) on the way in; returns the
// elements held to full scale.
using LevelLoop = std::uint64_t (*)(std::uint8_t* first, const std::uint8_t* second, std::size_t count,
                                    std::uint32_t factor);
// The sum of the elements' squares, 8-bit ones measured from their midpoint.
using PowerLoop = std::uint64_t (*)(const std::uint8_t* bytes, std::size_t count);

// One way of running the rules of rules.h, and of level.h and add_rule.h,
// over a block, and of measuring one: the portable loop, or one written for a processor's vector
// unit. All give the same bytes.
struct KernelPath {
  const char* name;
  MixLoop mix8;
  MixLoop mix16;
  LevelLoop scaledMix8;  // scaled, then the headroom rule
  LevelLoop scaledMix16;
  LevelLoop add8;        // scaled, then the plain sum
  LevelLoop add16;
  PowerLoop power8;      // for the SNR
  PowerLoop power16;
};

// The paths this processor can run: the portable baseline first, the one
// Mix8 and Mix16 use last.
std::span<const KernelPath> AvailablePaths();

void Mix8(std::uint8_t* first, const std::uint8_t* second, std::size_t count);
void Mix16(std::uint8_t* first, const std::uint8_t* second, std::size_t count);

}  // namespace corvane::mix
