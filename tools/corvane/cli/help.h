// The tool's help, made from its commands and its table of options.
#pragma once

#include <string>
#include <vector>

#include "cli/command_table.h"

namespace corvane::tool {

// The usage lines of `commands`, the first starting with "usage: ", and the
// line of --help and --version when asked.
std::string Usage(const std::vector<const Command*>& commands, bool withHelpLine);

// The help of `commands`: their usage, the options, then what is theirs alone.
std::string Help(const std::vector<const Command*>& commands);

}  // namespace corvane::tool
