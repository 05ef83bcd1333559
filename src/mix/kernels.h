// The mixing loops over raw little-endian sample bytes at any alignment.
// `count` is the number of elements (bytes for 8-bit, pairs of bytes for
// 16-bit); `first` is mixed in place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace corvane::mix {

using MixLoop = void (*)(std::uint8_t* first, const std::uint8_t* second, std::size_t count);

// One way of running the rules of rules.h over a block: the portable loop,
// or one written for a processor's vector unit. All give the same bytes.
struct KernelPath {
  const char* name;
  MixLoop mix8;
  MixLoop mix16;
};

// The paths this processor can run: the portable baseline first, the one
// Mix8 and Mix16 use last.
std::span<const KernelPath> AvailablePaths();

void Mix8(std::uint8_t* first, const std::uint8_t* second, std::size_t count);
void Mix16(std::uint8_t* first, const std::uint8_t* second, std::size_t count);

}  // namespace corvane::mix
