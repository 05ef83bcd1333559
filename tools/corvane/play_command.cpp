// corvane play FIRST SECOND
#include "commands.h"
#include "exit_status.h"
#include "job_report.h"

namespace corvane::tool {

int RunPlay(const std::vector<Argument>& files) {
  const Argument& first = files[0];
  const Argument& second = files[1];
  MixJob job(first.path->c_str(), second.path->c_str());
  const bool firstLoaded = !job.Found(Problem::FirstCannotOpen) && !job.Found(Problem::FirstNotPcmWave);
  if (firstLoaded) job.Play();
  return Report(job, {first, second, "", 0}) ? kDone : kFailed;
}

}  // namespace corvane::tool
