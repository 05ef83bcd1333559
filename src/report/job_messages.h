// What a mix job found, in the words of the tool: the lines that the tool
// prints on stderr, and that the module's reporting exports hand to a host.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "module/mix_job.h"
#include "platform/file.h"

namespace corvane {

struct JobNames {
  const platform::Argument& first;
  const platform::Argument& second;
  std::string output;  // empty when playing
  int outputError;     // errno of a failed write, or 0
};

// What the job found, one message for each problem from the `from`th on
// (those before it were told already), without the program's name.
std::vector<std::string> JobMessages(const MixJob& job, const JobNames& names, std::size_t from = 0);

}  // namespace corvane
