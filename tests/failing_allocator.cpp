// Heap allocations that fail on request: see failing_calls.h.
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <new>

#include "failing_calls.h"

namespace {
// Asks only for Heap, so allocations neither count nor fail while file calls are the armed
// resource.
bool ShouldFail() { return corvane::test::ShouldFail(corvane::test::Resource::Heap); }
}  // namespace

extern "C" {
// With --wrap the linker sends calls of malloc to __wrap_malloc and resolves __real_malloc to the
// true one. The names must match exactly, hence the C linkage.
void* __real_malloc(std::size_t size);
void* __real_calloc(std::size_t count, std::size_t size);
void* __real_realloc(void* block, std::size_t size);
void* __real_aligned_alloc(std::size_t alignment, std::size_t size);

void* __wrap_malloc(std::size_t size) {
  // The comma sets errno first and then returns null, as a malloc out of memory does.
  if (ShouldFail()) return errno = ENOMEM, nullptr;
  return __real_malloc(size);
}

void* __wrap_calloc(std::size_t count, std::size_t size) {
  if (ShouldFail()) return errno = ENOMEM, nullptr;
  return __real_calloc(count, size);
}

void* __wrap_realloc(void* block, std::size_t size) {
  if (ShouldFail()) return errno = ENOMEM, nullptr;  // the old block stays as it was
  return __real_realloc(block, size);
}

void* __wrap_aligned_alloc(std::size_t alignment, std::size_t size) {
  if (ShouldFail()) return errno = ENOMEM, nullptr;
  return __real_aligned_alloc(alignment, size);
}
}

namespace {

// The common path of every operator new. It counts once and then calls __real_malloc, since going
// through the wrapper would count the same allocation twice.
void* Allocate(std::size_t size, std::size_t alignment) noexcept {
  if (ShouldFail()) return nullptr;
  // operator new must give a real address for zero bytes, while malloc(0) may return null, which
  // would look like a failure here.
  if (size == 0) size = 1;
  // The forms without an alignment pass 0 and end here. Where max_align_t has 16, a request for 64
  // goes on to posix_memalign.
  if (alignment <= alignof(std::max_align_t)) return __real_malloc(size);
  void* block = nullptr;
  // posix_memalign reports failure by its return value, not through errno.
  return posix_memalign(&block, alignment, size) == 0 ? block : nullptr;
}

void* AllocateOrThrow(std::size_t size, std::size_t alignment = 0) {
  if (void* block = Allocate(size, alignment)) return block;
  throw std::bad_alloc();
}

}  // namespace

// Every form, so that no allocation takes a path past the count and every
// block is freed by the allocator that made it.
void* operator new(std::size_t size) { return AllocateOrThrow(size); }
void* operator new[](std::size_t size) { return AllocateOrThrow(size); }
void* operator new(std::size_t size, std::align_val_t align) {
  return AllocateOrThrow(size, static_cast<std::size_t>(align));
}
void* operator new[](std::size_t size, std::align_val_t align) {
  return AllocateOrThrow(size, static_cast<std::size_t>(align));
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size, 0); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size, 0); }
void* operator new(std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
  return Allocate(size, static_cast<std::size_t>(align));
}
void* operator new[](std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
  return Allocate(size, static_cast<std::size_t>(align));
}

// Blocks of malloc and of posix_memalign both go back through free, so every form can ignore size
// and alignment; null does nothing.
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, std::align_val_t) noexcept { std::free(block); }
void operator delete[](void* block, std::align_val_t) noexcept { std::free(block); }
void operator delete(void* block, std::size_t, std::align_val_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept { std::free(block); }
// The nothrow forms run when a constructor throws inside a new (std::nothrow) expression.
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept { std::free(block); }
