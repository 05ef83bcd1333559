#include "messages/job_report.h"

#include <algorithm>

#include "messages/complain.h"
#include "platform/audio_output.h"

namespace corvane::tool {

void Report(const MixJob& job, const JobNames& names, std::size_t from) {
  for (const std::string& message : JobMessages(job, names, from)) Complain(message);
  // A person at a shell can pick another output: the tool says how.
  const auto problems = job.problems().begin() + static_cast<std::ptrdiff_t>(from);
  if (std::find(problems, job.problems().end(), Problem::NoAudioDevice) != job.problems().end()) {
    Complain(platform::AudioOutputAdvice());
  }
}

}  // namespace corvane::tool
