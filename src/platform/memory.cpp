#include "platform/memory.h"

#include <cstdint>
#include <cstdlib>

#ifdef __linux__
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace corvane::platform {
namespace {

#ifdef __linux__
// The value of Linux 5.14, for C libraries older than it.
#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif
#endif

// Below this the pages are few, and the call costs more than it saves.
constexpr std::size_t kWorthPopulating = std::size_t{1} << 20;

std::size_t PageSize() {
#ifdef __linux__
  static const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  return page;
#else
  return 4096;
#endif
}

}  // namespace

void PopulatePages(void* block, std::size_t size) {
  if (size < kWorthPopulating) return;
  auto* bytes = static_cast<volatile std::uint8_t*>(block);
  const std::size_t page = PageSize();
#ifdef __linux__
  // Whole pages only: the block shares its first and last with other memory.
  // No huge pages: asked for, they are compacted for at the fault, which
  // stalled a third of the loads by 250 ms on a busy machine.
  const auto start = reinterpret_cast<std::uintptr_t>(block);
  const std::uintptr_t first = (start + page - 1) / page * page;
  const std::uintptr_t last = (start + size) / page * page;
  if (last > first && madvise(reinterpret_cast<void*>(first), last - first, MADV_POPULATE_WRITE) == 0) return;
#endif
  // Refused (an older kernel): one write a page does the same.
  for (std::size_t offset = 0; offset < size; offset += page) bytes[offset] = 0;
}

void* NewBlock(std::size_t size) {
#ifdef __linux__
  const std::size_t page = PageSize();
  if (size >= kWorthPopulating && size <= SIZE_MAX - page) return std::aligned_alloc(page, (size + page - 1) / page * page);
#endif
  // Windows frees aligned blocks with a call of their own: a plain one there.
  return std::malloc(size);
}

}  // namespace corvane::platform
