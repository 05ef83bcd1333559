// The paths behind kernels.h, each in a file of its own.
#pragma once

#include "mix/kernels.h"

namespace corvane::mix {

// The portable loops; the vector paths finish their blocks with them.
void Mix8Baseline(std::uint8_t* first, const std::uint8_t* second, std::size_t count);
void Mix16Baseline(std::uint8_t* first, const std::uint8_t* second, std::size_t count);
std::uint64_t ScaledMix8Baseline(std::uint8_t* first, const std::uint8_t* second, std::size_t count,
                                 std::uint32_t factor);
std::uint64_t ScaledMix16Baseline(std::uint8_t* first, const std::uint8_t* second, std::size_t count,
                                  std::uint32_t factor);
std::uint64_t Add8Baseline(std::uint8_t* first, const std::uint8_t* second, std::size_t count, std::uint32_t factor);
std::uint64_t Add16Baseline(std::uint8_t* first, const std::uint8_t* second, std::size_t count, std::uint32_t factor);
std::uint64_t Power8Baseline(const std::uint8_t* bytes, std::size_t count);
std::uint64_t Power16Baseline(const std::uint8_t* bytes, std::size_t count);

// Each gives its path when this processor can run it, else null.
const KernelPath* Avx2PathIfSupported();
const KernelPath* NeonPathIfSupported();

}  // namespace corvane::mix
