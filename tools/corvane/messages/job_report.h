// What a mix job found, told to the person in the words of the tool.
#pragma once

#include <cstddef>
#include <string>

#include "module/mix_job.h"
#include "platform/file.h"

namespace corvane::tool {

struct JobNames {
  const platform::Argument& first;
  const platform::Argument& second;
  std::string output;  // empty when playing
  int outputError;     // errno of a failed write, or 0
};

// Says what the job found, one line on stderr for each problem from the
// `from`th on (those before it were told already).
void Report(const MixJob& job, const JobNames& names, std::size_t from = 0);

}  // namespace corvane::tool
