#include "messages/job_report.h"

#include "messages/complain.h"

namespace corvane::tool {

void Report(const MixJob& job, const JobNames& names, std::size_t from) {
  for (const std::string& message : JobMessages(job, names, from)) Complain(message);
}

}  // namespace corvane::tool
