// SplitMix64 (Steele, Lea and Flood), and the pair's seed.
#include "mix/draws.h"

namespace corvane::mix {

std::uint64_t Fnv1a(std::string_view bytes, std::uint64_t hash) {
  for (const char byte : bytes) {
    hash ^= static_cast<std::uint8_t>(byte);
    hash *= 0x100000001B3u;
  }
  return hash;
}

Draws Draws::ForPair(std::uint64_t seed, std::string_view first, std::string_view second, std::string_view output,
                     DrawPurpose purpose) {
  // The seed as 8 little-endian bytes, then each name ended by a NUL (which
  // no name holds), so ("ab", "c") and ("a", "bc") hash apart.
  char seedBytes[8];
  for (int i = 0; i < 8; ++i) seedBytes[i] = static_cast<char>(seed >> (8 * i));
  std::uint64_t hash = Fnv1a({seedBytes, 8});
  for (const std::string_view name : {first, second, output}) {
    hash = Fnv1a(name, hash);
    hash = Fnv1a({"", 1}, hash);
  }
  const char purposeByte = static_cast<char>(purpose);
  return Draws(Fnv1a({&purposeByte, 1}, hash));
}

std::uint64_t Draws::Next() {
  std::uint64_t z = (state_ += 0x9E3779B97F4A7C15u);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
  return z ^ (z >> 31);
}

std::uint64_t Draws::Below(std::uint64_t n) {
  // Draws below 2^64 mod n would make the low values likelier: redrawn.
  const std::uint64_t least = (0 - n) % n;
  for (;;) {
    const std::uint64_t draw = Next();
    if (draw >= least) return draw % n;
  }
}

Decibels Draws::Between(Decibels low, Decibels high) {
  const auto span = static_cast<std::uint64_t>(high.steps - low.steps);
  return {low.steps + static_cast<std::int64_t>(Below(span + 1))};
}

}  // namespace corvane::mix
