// Fails heap allocations on request, to show that any of them can fail
// without a crash, a leak or a half-written file.
//
// Linked only into the fault suite. The core's malloc, calloc and realloc
// are wrapped at link time (--wrap), and the global operator new and delete
// are replaced, so every C++ allocation in the process counts too, the
// standard library's included. A run-time malloc interposer would fight
// AddressSanitizer's and Valgrind's own allocators; this way both still see
// every block and LeakSanitizer still checks for leaks. Only allocations of
// the thread that armed it count, so device threads cannot make a run vary.
#pragma once

namespace corvane::test {

enum class FailureMode {
  Once,        // only the chosen allocation fails
  FromThenOn,  // it and every later one fail: the heap has run dry
};

class FailingAllocations {
 public:
  // Counts this thread's allocations from now on and fails the
  // `failAt`-th one (1 for the first).
  FailingAllocations(long failAt, FailureMode mode);
  ~FailingAllocations();  // counting stops
  FailingAllocations(const FailingAllocations&) = delete;
  FailingAllocations& operator=(const FailingAllocations&) = delete;

  // Whether the run came as far as the allocation chosen to fail.
  bool reached() const;
  long counted() const;
};

}  // namespace corvane::test
