/*
 * Allocates sample blocks, aligning large ones to 2 MiB on Linux and falling back to malloc.
 */
#include "platform/sample_memory.h"

#include <cstdint>
#include <cstdlib>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace corvane::platform {

void* AllocateSampleBlock(std::size_t bytes) {
#ifdef __linux__
  constexpr std::size_t kHugePage = std::size_t{2} << 20;
  // The upper bound keeps the rounding below from overflowing.
  if (bytes >= kHugePage && bytes <= SIZE_MAX - kHugePage) {
    // aligned_alloc gets a multiple of its alignment: 3 MiB becomes 4 MiB.
    const std::size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    if (void* block = std::aligned_alloc(kHugePage, rounded)) {
      madvise(block, rounded, MADV_HUGEPAGE);  // only advice: a refusal changes nothing
      return block;
    }
  }
#endif
  return std::malloc(bytes);
}

}  // namespace corvane::platform
