// The tool's exit statuses, in one place: scripts rely on them.
#pragma once

#include "job/mix_job.h"

namespace corvane::tool {

enum ExitStatus : int {
  kDone = 0,            // the mix was written, or played to its end or until stopped
  kFailed = 1,          // nothing was written or played
  kUsageError = 2,
  kSecondNotMixed = 3,  // FIRST went out alone: SECOND was unreadable, not PCM WAVE, or not mixable with it
  kSignalled = 128,     // plus the signal's number, as a shell reports it
};

// What a job that ran ends the tool with.
ExitStatus StatusOf(const MixJob& job);

}  // namespace corvane::tool
