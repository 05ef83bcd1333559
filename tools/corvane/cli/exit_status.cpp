#include "cli/exit_status.h"

namespace corvane::tool {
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
      return true;
    default:
      return false;
  }
}

}  // namespace

ExitStatus StatusOf(const MixJob& job) {
  ExitStatus status = kDone;
  for (Problem problem : job.problems()) {
    if (!OnlyLeftSecondOut(problem)) return kFailed;
    status = kSecondNotMixed;
  }
  return status;
}

}  // namespace corvane::tool
