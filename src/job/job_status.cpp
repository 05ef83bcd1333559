/*
 * Folds the problems a job collected into one status: none gives Mixed, and one outside the list
 * of those that merely leave SECOND out gives Failed, wherever it stands among them.
 */
#include "job/job_status.h"

namespace corvane {
namespace {

// The problems after which FIRST still went out, unmixed.
bool OnlyLeftSecondOut(Problem problem) {
  switch (problem) {
    case Problem::SecondCannotOpen:
    case Problem::SecondCannotRead:
    case Problem::SecondNotPcmWave:
    case Problem::FormatsDiffer:
    case Problem::SecondNotConverted:
    case Problem::WidthNotMixed:
    case Problem::FirstSilent:
    case Problem::SecondSilent:
    case Problem::SnrOutOfReach:
    case Problem::AtPastFirstEnd:
    case Problem::OffsetPastSecondEnd:
      return true;
    default:
      return false;
  }
}

}  // namespace

JobStatus StatusOf(const std::vector<Problem>& problems) {
  JobStatus status = JobStatus::Mixed;
  for (Problem problem : problems) {
    // Returning at once keeps a later problem from softening the result: FormatsDiffer followed by
    // OutputFailed is Failed.
    if (!OnlyLeftSecondOut(problem)) return JobStatus::Failed;
    status = JobStatus::Unmixed;
  }
  return status;
}

}  // namespace corvane
