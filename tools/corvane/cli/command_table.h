// The tool's commands: their names, files, forms and the words of their
// help.
#pragma once

#include <cstddef>
#include <limits>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/options.h"

namespace corvane::tool {

inline constexpr std::size_t kAny = std::numeric_limits<std::size_t>::max();

// One way to call a command: its files (and the options it cannot go
// without), and what it does.
struct Form {
  const char* operands;
  const char* does;
};

struct Command {
  const char* name;
  CommandSet set;
  std::size_t fewestFiles;
  std::size_t mostFiles;  // kAny: no limit
  bool lastIsOutput;
  int (*run)(const Invocation& invocation);
  std::vector<Form> forms;
  const char* details;  // before its own options, or nullptr
  const char* after;    // after them, or nullptr
  const char* exitStatus;
};


std::vector<const Command*> AllCommands();

// The command of that name, or nullptr.
const Command* FindCommand(const std::string& name);

// "write, play and batch", or "batch only": the commands in `set`.
std::string CommandsText(CommandSet set);

}  // namespace corvane::tool
