#include "job/batch/shared_seconds.h"

#include "report/job_messages.h"
#include "job/mix_job.h"

namespace corvane::tool {

std::optional<std::string> WhySecondCannotBeMixed(const platform::Argument& name) {
  const LoadedSecond second(name.path->c_str());
  if (!second.problem()) return std::nullopt;
  switch (*second.problem()) {
    case Problem::SecondCannotOpen:
    case Problem::SecondCannotRead:
    case Problem::SecondNotPcmWave:
      return LoadProblemText(*second.problem(), second.sound(), name.text) + "; nothing is mixed";
    default:
      return std::nullopt;
  }
}

}  // namespace corvane::tool
