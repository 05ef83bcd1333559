// What a job that ran comes to, as one number: the tool's exit status, and
// the result of the module's reporting entry points.
#pragma once

#include "job/mix_job.h"

namespace corvane {

enum class JobStatus : int {
  Mixed = 0,    // the mix was written, or played to its end or until stopped
  Failed = 1,   // nothing was written or played
  Unmixed = 3,  // FIRST went out alone: SECOND was unreadable, not PCM WAVE, or not mixable with it
};

JobStatus StatusOf(const MixJob& job);

}  // namespace corvane
