// A 64-bit digest that stays the same across builds, compilers, machines
// and versions, so that what one run writes down the next one can compare:
// FNV-1a, offset basis 14695981039346656037, prime 1099511628211, over the
// bytes in the order they are added; numbers go in as 8 little-endian bytes.
//
// Written here rather than taken from a library: it is a dozen lines, the
// core then needs nothing new on the Windows and ARM cross builds or in the
// wheel, and nothing here needs a cryptographic hash. It only has to notice
// a change by accident, not one made by an adversary, who could as well
// touch the output. Two inputs of one length that differ in one byte never
// share a digest (each step is a bijection of the state).
#pragma once

#include <cstdint>
#include <string_view>

namespace corvane::ledger {

class FnvDigest {
 public:
  FnvDigest& Add(std::string_view bytes) {
    for (const char byte : bytes) {
      value_ ^= static_cast<unsigned char>(byte);
      value_ *= kPrime;
    }
    return *this;
  }

  FnvDigest& Add(std::uint64_t number) {
    for (int i = 0; i < 8; ++i) {
      value_ ^= (number >> (8 * i)) & 0xFF;
      value_ *= kPrime;
    }
    return *this;
  }

  std::uint64_t value() const { return value_; }

 private:
  static constexpr std::uint64_t kPrime = 1099511628211ULL;
  std::uint64_t value_ = 14695981039346656037ULL;
};

}  // namespace corvane::ledger
