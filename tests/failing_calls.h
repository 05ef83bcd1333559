// Fails calls that take a resource (heap allocations, file calls) on
// request, to show that any of them can fail without a crash, a leak or a
// half-written file.
//
// Linked only into the fault suite. The core's malloc, calloc and realloc
// and its file calls are wrapped at link time (--wrap), and the global
// operator new and delete are replaced, so every C++ allocation in the
// process counts too, the standard library's included. A run-time
// interposer would fight AddressSanitizer's and Valgrind's own allocators;
// this way both still see every block and LeakSanitizer still checks for
// leaks. Only calls of the thread that armed it count, so device threads
// cannot make a run vary.
#pragma once

namespace corvane::test {

enum class Resource { Heap, Files };

enum class FailureMode {
  Once,        // only the chosen call fails
  FromThenOn,  // it and every later one fail: the heap ran dry, the disk died
};

class FailingCalls {
 public:
  // Counts this thread's calls on `resource` from now on and fails the
  // `failAt`-th one (1 for the first).
  FailingCalls(Resource resource, long failAt, FailureMode mode);
  ~FailingCalls();  // counting stops
  FailingCalls(const FailingCalls&) = delete;
  FailingCalls& operator=(const FailingCalls&) = delete;

  // Whether the run came as far as the call chosen to fail.
  bool reached() const;
  long counted() const;
};

// For the wrappers: counts a call on `resource`; true when it is to fail.
bool ShouldFail(Resource resource);

}  // namespace corvane::test
