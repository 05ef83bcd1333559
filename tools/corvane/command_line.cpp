/*
 * Answers help and version first, then looks the first argument up in a table of commands that
 * also holds their file counts. A command runs only once its count fits and every file name has a
 * path. Wrong usage prints the usage text on stderr and returns kUsageError; an unusable name
 * returns kFailed.
 */
#include "command_line.h"

#include <cstdio>
#include <string>

#include "commands.h"
#include "complain.h"
#include "exit_status.h"

namespace corvane::tool {
namespace {

constexpr const char* kUsage =
    "usage: corvane write FIRST SECOND OUTPUT   mix SECOND into FIRST and write the mix to OUTPUT\n"
    "       corvane play FIRST SECOND           mix SECOND into FIRST and play the mix\n"
    "       corvane info FILE...                tell what the reader sees in each FILE\n"
    "       corvane --help | --version\n";

struct Command {
  const char* name;
  std::size_t files;
  // When true, `files` is the least number taken; otherwise it is the exact number.
  bool orMore;
  int (*run)(const std::vector<Argument>& files);
};

constexpr Command kCommands[] = {
    {"write", 3, false, RunWrite},
    {"play", 2, false, RunPlay},
    {"info", 1, true, RunInfo},
};

int UsageError(const std::string& message) {
  Complain(message);
  std::fputs(kUsage, stderr);
  return kUsageError;
}

}  // namespace

int RunCommandLine(const std::vector<Argument>& arguments) {
  // Matches only an argument that stands alone: `--help x` goes on to the table and ends as an
  // unknown command.
  const auto is = [&](const char* text) { return arguments.size() == 1 && arguments[0].text == text; };
  if (is("--help")) {
    std::fputs(kUsage, stdout);
    return kDone;
  }
  if (is("--version")) {
    std::puts("corvane " CORVANE_VERSION);
    return kDone;
  }
  if (arguments.empty()) return UsageError("no command given");

  const std::string& name = arguments[0].text;
  const Command* command = nullptr;
  for (const Command& candidate : kCommands) {
    if (name == candidate.name) command = &candidate;
  }
  if (command == nullptr) return UsageError("unknown command '" + name + "'");
  // Cannot wrap below zero, as an empty list has already returned.
  const std::size_t given = arguments.size() - 1;
  if (command->orMore ? given < command->files : given != command->files) {
    const std::string count = std::to_string(command->files) + (command->orMore ? " or more" : "");
    return UsageError("'" + name + "' takes " + count + " files");
  }

  const std::vector<Argument> files(arguments.begin() + 1, arguments.end());
  // Checks all names before the command starts, so none runs with a missing path.
  for (const Argument& file : files) {
    if (!file.path) {
      Complain("cannot open " + file.text + ": the name is not valid UTF-8");
      return kFailed;
    }
  }
  return command->run(files);
}

}  // namespace corvane::tool
