// The tool's commands. Each takes what the command line found, its files
// already counted, and returns the exit status.
#pragma once

#include <string_view>
#include <vector>

#include "platform/file.h"

namespace corvane::tool {

using platform::Argument;

struct Invocation {
  std::vector<Argument> files;  // after the command's name; `-` as an input already names standard input
  bool quiet = false;
};

// The name that, as OUTPUT, means standard output, and as FIRST or SECOND
// standard input.
inline constexpr std::string_view kStandardStream = "-";

int RunWrite(const Invocation& invocation);
int RunPlay(const Invocation& invocation);
int RunInfo(const Invocation& invocation);

}  // namespace corvane::tool
