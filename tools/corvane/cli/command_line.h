// The tool's argument rules: which command, how many files, help, version
// and usage errors.
#pragma once

#include <vector>

#include "platform/file.h"

namespace corvane::tool {

// Runs what the arguments ask for and returns the exit status.
int RunCommandLine(const std::vector<platform::Argument>& arguments);

// At the program's end: what went to standard output must have arrived, or
// the run failed, so `corvane info a.wav > /dev/full` is no success. Flushes
// and closes stdout; `status`, or 1 after "write error: ..." on stderr. A
// stdout closed from the start that was never written to is no failure.
int WithStandardOutputChecked(int status);

}  // namespace corvane::tool
