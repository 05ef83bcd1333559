#include "tool_run.h"

#include <sys/wait.h>

#include <cstdlib>
#include <regex>

namespace corvane::test {

Outcome RunTool(const std::filesystem::path& dir, const std::string& arguments, const std::string& prefix) {
  const std::string command = "cd '" + dir.string() + "' && : >no-output.conf && " + prefix +
                              " ALSA_CONFIG_PATH=no-output.conf " + CORVANE_TOOL_COMMAND + " " + arguments +
                              " >stdout.txt 2>stderr.txt";
  const int status = std::system(command.c_str());
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadAll(dir / "stdout.txt"), ReadAll(dir / "stderr.txt")};
}

std::set<std::string> CommandsInHelp() {
  const TempDir dir;
  const Bytes help = RunTool(dir.path(), "--help").out;
  const std::regex command("corvane ([a-z]+)");
  std::set<std::string> commands;
  for (auto match = std::sregex_iterator(help.begin(), help.end(), command); match != std::sregex_iterator(); ++match) {
    commands.insert((*match)[1]);
  }
  return commands;
}

}  // namespace corvane::test
