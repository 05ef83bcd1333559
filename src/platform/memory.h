// Memory the reader fills from a file.
#pragma once

#include <cstddef>

namespace corvane::platform {

// Makes the pages of a block just grown ready to take a file's bytes, in
// one call where the system has one (Linux 5.14 and later), else by
// touching each: faulting fresh pages in one at a time, as the copy from
// the page cache would, costs a fifth of a large load. The bytes there are
// not kept.
void PopulatePages(void* block, std::size_t size);

}  // namespace corvane::platform
