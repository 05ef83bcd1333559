// What a mix job found, told to the person on stderr.
#pragma once

#include <cstddef>

#include "report/job_messages.h"

namespace corvane::tool {

using corvane::JobNames;

// One line on stderr for each problem from the `from`th on (those before it
// were told already).
void Report(const MixJob& job, const JobNames& names, std::size_t from = 0);

}  // namespace corvane::tool
