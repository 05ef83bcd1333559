// The tool's commands. Each takes the file arguments after its name, already
// counted, and returns the exit status.
#pragma once

#include <vector>

#include "platform/file.h"

namespace corvane::tool {

using platform::Argument;

int RunWrite(const std::vector<Argument>& files);
int RunPlay(const std::vector<Argument>& files);
int RunInfo(const std::vector<Argument>& files);

}  // namespace corvane::tool
