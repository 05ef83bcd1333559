// The tool's exit statuses, in one place: scripts rely on them.
#pragma once

namespace corvane::tool {

enum ExitStatus : int {
  kDone = 0,
  kFailed = 1,
  kUsageError = 2,
  kSignalled = 128,  // plus the signal's number, as a shell reports it
};

}  // namespace corvane::tool
