// Runs the command-line tool as a shell would, and what came of it.
#pragma once

#include <filesystem>
#include <set>
#include <string>

#include "test_files.h"

namespace corvane::test {

struct Outcome {
  int status;
  Bytes out;
  Bytes err;
};

// Runs `corvane ARGUMENTS` (shell words) in `dir`, with no sound output
// whatever the machine has. `prefix` goes before the command as it stands:
// a pipe that feeds it ("cat a.wav |") or variables for it.
Outcome RunTool(const std::filesystem::path& dir, const std::string& arguments, const std::string& prefix = "");

// The commands `corvane --help` (or the help ARGUMENTS ask for) lists: the
// first word after "corvane" on each usage line, unless it is an option.
std::set<std::string> CommandsInHelp(const std::string& arguments = "--help");

}  // namespace corvane::test
