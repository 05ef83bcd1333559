// Heap memory for sample blocks: released with free, like any other.
#pragma once

#include <cstddef>

namespace corvane::platform {

// A block for `bytes` sample bytes. Where the system has huge pages, a large
// block is aligned and advised for them: filling fresh memory 4 KiB page by
// page costs more than reading the file into it.
void* AllocateSampleBlock(std::size_t bytes);

}  // namespace corvane::platform
