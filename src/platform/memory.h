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

// A new block from the run-time heap (freed with free, grown with realloc),
// starting on a page where the system allows it: the kernel copies a file
// into some offsets more slowly, 16 bytes in, where malloc puts a large
// block, by half as much again. Null when the heap says no.
void* NewBlock(std::size_t size);

}  // namespace corvane::platform
