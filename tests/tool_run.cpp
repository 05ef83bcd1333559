/*
 * Runs the tool through the shell with both output streams sent to files in the given folder, then
 * reads them back beside the exit status. The help reader builds on that run: it takes the command
 * name from each usage line into a set, so order and repeats do not matter.
 */
#include "tool_run.h"

#include <sys/wait.h>

#include <cstdlib>
#include <regex>
#include <sstream>

namespace corvane::test {

Outcome RunTool(const std::filesystem::path& dir, const std::string& arguments, const std::string& prefix) {
  const std::string tool = std::string(CORVANE_TOOL_EMULATOR " '") + BuiltFile(CORVANE_TOOL_PATH).string() + "'";
  // The assignment stands after the prefix, so behind a pipe it still reaches the tool and not the
  // command that feeds it.
  const std::string command = "cd '" + dir.string() + "' && : >no-output.conf && " + prefix +
                              " ALSA_CONFIG_PATH=no-output.conf " + tool + " " + arguments + " >stdout.txt 2>stderr.txt";
  const int status = std::system(command.c_str());
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadAll(dir / "stdout.txt"), ReadAll(dir / "stderr.txt")};
}

std::set<std::string> CommandsInHelp(const std::string& arguments) {
  const TempDir dir;
  std::istringstream help(RunTool(dir.path(), arguments).out);
  const std::regex usage("^(usage:)? *corvane ([a-z]+)");
  std::set<std::string> commands;
  for (std::string line; std::getline(help, line);) {
    std::smatch match;
    if (std::regex_search(line, match, usage)) commands.insert(match[2]);
  }
  return commands;
}

}  // namespace corvane::test
