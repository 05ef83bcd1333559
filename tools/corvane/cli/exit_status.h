// The tool's exit statuses: the library's statuses, and the two only a
// program at a shell has. Scripts rely on them.
#pragma once

#include "corvane.h"

namespace corvane::tool {

enum ExitStatus : int {
  kDone = CORVANE_MIXED,             // the mix was written, or played to its end or until stopped
  kFailed = CORVANE_FAILED,          // nothing was written or played
  kUsageError = CORVANE_USAGE,
  kSecondNotMixed = CORVANE_UNMIXED,  // FIRST went out alone: SECOND was unreadable, not PCM WAVE, or not mixable with it
  kSignalled = 128,                   // plus the signal's number, as a shell reports it
};

}  // namespace corvane::tool
