// The tool's argument rules: which command, how many files, help, version
// and usage errors.
#pragma once

#include <vector>

#include "platform/file.h"

namespace corvane::tool {

// Runs what the arguments ask for and returns the exit status.
int RunCommandLine(const std::vector<platform::Argument>& arguments);

}  // namespace corvane::tool
