// The tool's commands. Each takes what the command line found, its files
// already counted, and returns the exit status.
#pragma once

#include <vector>

#include "platform/file.h"

namespace corvane::tool {

using platform::Argument;

struct Invocation {
  std::vector<Argument> files;  // after the command's name
  bool quiet = false;
};

int RunWrite(const Invocation& invocation);
int RunPlay(const Invocation& invocation);

}  // namespace corvane::tool
