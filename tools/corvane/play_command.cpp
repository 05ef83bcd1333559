// corvane play FIRST SECOND
#include "commands.h"
#include "exit_status.h"
#include "job_report.h"

namespace corvane::tool {

int RunPlay(const Invocation& invocation) {
  const Argument& first = invocation.files[0];
  const Argument& second = invocation.files[1];
  MixJob job(first.path->c_str(), second.path->c_str());
  if (job.FirstLoaded()) job.Play();
  Report(job, {first, second, "", 0});
  return StatusOf(job);
}

}  // namespace corvane::tool
