// What a job comes to, as one number: the public header's statuses, which
// the module returns, the tool exits with and Python raises by.
#pragma once

#include <vector>

#include "corvane.h"
#include "job/mix_job.h"

namespace corvane {

enum class JobStatus : int {
  Mixed = CORVANE_MIXED,      // the mix was written, or played to its end or until stopped
  Failed = CORVANE_FAILED,    // nothing was written or played
  Usage = CORVANE_USAGE,      // the call itself could not be taken: a plan's value out of range
  Unmixed = CORVANE_UNMIXED,  // FIRST went out alone: SECOND was unreadable, not PCM WAVE, or not mixable with it
};

JobStatus StatusOf(const std::vector<Problem>& problems);

}  // namespace corvane
