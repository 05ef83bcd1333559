// The tool's exit statuses, in one place: scripts rely on them.
#pragma once

namespace corvane::tool {

enum ExitStatus : int {
  kDone = 0,
  kFailed = 1,
  kUsageError = 2,
};

}  // namespace corvane::tool
