// The random draws of a plan (a random offset, an SNR from a range), from a
// well-known generator, SplitMix64, seeded from the plan's seed and a hash
// (FNV-1a) of the pair's names. A pair's draws thus depend on nothing but
// the seed and its names: not on the threads, the shard or the order of a
// batch, nor on the standard library, whose distributions differ.
#pragma once

#include <cstdint>
#include <string_view>

#include "mix/decibels.h"

namespace corvane::mix {

// Each use draws from a stream of its own, so asking for one never moves
// the other.
enum class DrawPurpose : std::uint8_t { Offset = 1, Snr = 2 };

class Draws {
 public:
  explicit Draws(std::uint64_t state) : state_(state) {}

  // The pair's stream for `purpose`; names as the pair gives them (UTF-8).
  static Draws ForPair(std::uint64_t seed, std::string_view first, std::string_view second,
                       std::string_view output, DrawPurpose purpose);

  std::uint64_t Next();
  // Uniform in 0 .. n - 1 for n ≥ 1, by rejection: no modulo bias.
  std::uint64_t Below(std::uint64_t n);
  // Uniform over the 2^-32 dB steps from low to high (low ≤ high), both included.
  Decibels Between(Decibels low, Decibels high);

 private:
  std::uint64_t state_;
};

// 64-bit FNV-1a, continuing from `hash`.
std::uint64_t Fnv1a(std::string_view bytes, std::uint64_t hash = 0xCBF29CE484222325u);

}  // namespace corvane::mix
