// The per-sample mixing rules, over raw little-endian sample bytes at any
// alignment. `count` is the number of elements (bytes for 8-bit, pairs of
// bytes for 16-bit); `first` is mixed in place.
#pragma once

#include <cstddef>
#include <cstdint>

namespace corvane::mix {

void Mix8(std::uint8_t* first, const std::uint8_t* second, std::size_t count);
void Mix16(std::uint8_t* first, const std::uint8_t* second, std::size_t count);

}  // namespace corvane::mix
