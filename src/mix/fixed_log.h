// Base-2 logarithms and powers in integer fixed point. The level's factor
// comes from decibels, and the SNR's gain from two sums of squares, through
// these alone, so that every build gets the same factor whatever its libm
// or floating-point unit (glibc, mingw, x87 on 32-bit x86) and so writes
// the same bytes.
#pragma once

#include <cstdint>

namespace corvane::mix {

// Logarithms are held as Q52: log2(x) × 2^52 in 64 bits, room for ±2^11.
inline constexpr int kLog2Bits = 52;

// log2(x) for x ≥ 1, rounded down to the last of its 52 fraction bits.
std::int64_t Log2(std::uint64_t x);

// 2^(log2 / 2^52) × 2^fractionBits, rounded to nearest (halves up): a
// factor in fixed point with that many fraction bits. The result must fit
// in 62 bits; one below a half gives 0.
std::uint64_t Exp2(std::int64_t log2, int fractionBits);

}  // namespace corvane::mix
