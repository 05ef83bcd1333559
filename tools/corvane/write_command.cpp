// corvane write FIRST SECOND OUTPUT
#include <cerrno>

#include "commands.h"
#include "exit_status.h"
#include "job_report.h"

namespace corvane::tool {

int RunWrite(const std::vector<Argument>& files) {
  const Argument& first = files[0];
  const Argument& second = files[1];
  const Argument& output = files[2];
  MixJob job(first.path->c_str(), second.path->c_str());
  // Unlike the module, the tool does not replace OUTPUT with an empty file
  // when FIRST cannot be read.
  const bool firstLoaded = !job.Found(Problem::FirstCannotOpen) && !job.Found(Problem::FirstNotPcmWave);
  int outputError = 0;
  if (firstLoaded) {
    errno = 0;
    job.Save(output.path->c_str());
    outputError = errno;
  }
  return Report(job, {first, second, output.text, outputError}) ? kDone : kFailed;
}

}  // namespace corvane::tool
