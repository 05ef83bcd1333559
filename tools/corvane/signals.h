// What the tool does when SIGINT, SIGTERM or SIGHUP arrives.
#pragma once

namespace corvane::tool {

// For write: a signal removes every temporary still being written, so the
// old OUTPUT stays as it was, then ends the process by that same signal (a
// shell sees 128 + the signal); an exit removes them too.
void EndOnSignalsRemovingTemporaries();

}  // namespace corvane::tool
