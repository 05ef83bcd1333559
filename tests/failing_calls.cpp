/*
 * Keeps a per-thread count of the calls on one chosen resource and says which must fail; arming
 * overwrites the record, so a thread can have one FailingCalls at a time.
 */
#include "failing_calls.h"

namespace corvane::test {
namespace {

struct State {
  bool armed = false;
  Resource resource = Resource::Heap;
  long count = 0;
  long failAt = 0;
  FailureMode mode = FailureMode::Once;
  bool reached = false;
};
// Constant-initialised: safe in the first allocation a new thread makes.
constinit thread_local State state;

}  // namespace

FailingCalls::FailingCalls(Resource resource, long failAt, FailureMode mode) {
  state = {true, resource, 0, failAt, mode, false};
}

FailingCalls::~FailingCalls() { state.armed = false; }

bool FailingCalls::reached() const { return state.reached; }
long FailingCalls::counted() const { return state.count; }

bool ShouldFail(Resource resource) {
  if (!state.armed || state.resource != resource) return false;
  ++state.count;
  // With failAt 3, Once fails call 3 alone, FromThenOn call 3 and all after it.
  const bool fail = state.count == state.failAt ||
                    (state.mode == FailureMode::FromThenOn && state.count > state.failAt);
  if (fail) state.reached = true;
  return fail;
}

}  // namespace corvane::test
