/*
 * Casts a job's status straight to the exit status, which works because the assertion pins their
 * three shared numbers together.
 */
#include "cli/exit_status.h"

#include "report/job_status.h"

namespace corvane::tool {

static_assert(kDone == static_cast<int>(JobStatus::Mixed) && kFailed == static_cast<int>(JobStatus::Failed) &&
              kSecondNotMixed == static_cast<int>(JobStatus::Unmixed));

ExitStatus StatusOf(const MixJob& job) { return static_cast<ExitStatus>(corvane::StatusOf(job)); }

}  // namespace corvane::tool
