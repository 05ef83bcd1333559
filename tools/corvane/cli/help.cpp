#include "cli/help.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <sstream>

namespace corvane::tool {
namespace {

// The help: each command's usage lines (indented as wide as "usage: "),
// what only it takes and its exit statuses; `corvane --help` shows them all,
// `corvane COMMAND --help` and `corvane help COMMAND` that command's alone.
constexpr const char* kUsagePrefix = "usage: ";

// `-` is no option, but the help tells it among them.
constexpr const char* kStandardStreamLabel = "-";
constexpr const char* kStandardStreamHelp =
    "as FIRST or SECOND (not both) reads standard input; as OUTPUT\n"
    "writes standard output; neither may be a terminal";

constexpr const char* kAnyExitStatus =
    "Any command: 1 when standard output cannot be written; 128 + the signal that\n"
    "stopped it.\n";

constexpr const char* kHelpUsage = "       corvane --help | --version\n";

// The usage lines: indented as wide as "usage: ", a long one wrapped under
// the command's name, and what it does in a column of its own.
constexpr std::size_t kUsageWidth = 79;
constexpr std::size_t kUsageIndent = 7;
constexpr std::size_t kDoesColumn = 43;

// An option that one of the command's forms names: --with of batch.
bool InAForm(const Option& option, const Command& command) {
  if (option.longName == nullptr) return false;
  for (const Form& form : command.forms) {
    std::istringstream operands(form.operands);
    for (std::string word; operands >> word;) {
      if (word == option.longName) return true;
    }
  }
  return false;
}

// Where an option's brackets stand in a usage line: those every command
// takes first, then the command's own, then those it shares.
int UsageRank(const Option& option) {
  if (option.everyCommandTakes) return 0;
  return std::has_single_bit(option.commands) ? 1 : 2;
}

// The options a command's usage shows in brackets: those for it, but not
// for every command, nor those a form names.
std::string FormUsage(const Command& command, const Form& form) {
  std::vector<std::string> words = {"corvane", command.name};
  for (int rank = 0; rank <= 2; ++rank) {
    for (const Option& option : Options()) {
      if ((option.commands & command.set) == 0 || option.commands == kEveryCommand || InAForm(option, command) ||
          UsageRank(option) != rank) {
        continue;
      }
      const char* name = option.shortName != nullptr ? option.shortName : option.longName;
      words.push_back(std::string("[") + name + (option.value != nullptr ? std::string(" ") + option.value : "") + "]");
    }
  }
  // An option a form names stays on one line with its value.
  std::istringstream operands(form.operands);
  bool takesValue = false;
  for (std::string word; operands >> word;) {
    if (takesValue) {
      words.back() += " " + word;
    } else {
      words.push_back(word);
    }
    takesValue = !takesValue && word.starts_with("--");
  }

  const std::string indent(kUsageIndent, ' ');
  const std::string under(kUsageIndent + std::strlen("corvane ") + std::strlen(command.name) + 1, ' ');
  std::string lines;
  std::string line = indent + words[0] + " " + words[1];
  for (std::size_t i = 2; i < words.size(); ++i) {
    if (line.size() + 1 + words[i].size() > kUsageWidth) {
      lines += line + "\n";
      line = under + words[i];
    } else {
      line += " " + words[i];
    }
  }
  if (line.size() + 2 > kDoesColumn) {
    lines += line + "\n";
    line.clear();
  }
  line.resize(kDoesColumn, ' ');
  return lines + line + form.does + "\n";
}

std::string CommandUsage(const Command& command) {
  std::string lines;
  for (const Form& form : command.forms) lines += FormUsage(command, form);
  return lines;
}

}  // namespace

std::string Usage(const std::vector<const Command*>& commands, bool withHelpLine) {
  std::string lines;
  for (const Command* command : commands) lines += CommandUsage(*command);
  if (withHelpLine) lines += kHelpUsage;
  return kUsagePrefix + lines.substr(std::strlen(kUsagePrefix));
}

namespace {

// Labels and their help in two columns, the help's lines one under the other.
std::string OptionLines(const std::vector<std::pair<std::string, std::string>>& entries) {
  std::size_t widest = 0;
  for (const auto& [label, help] : entries) widest = std::max(widest, label.size());
  const std::string under(2 + widest + 2, ' ');
  std::string lines;
  for (const auto& [label, help] : entries) {
    std::string line = "  " + label;
    line.resize(under.size(), ' ');
    std::istringstream text(help);
    bool first = true;
    for (std::string part; std::getline(text, part); first = false) lines += (first ? line : under) + part + "\n";
  }
  return lines;
}

// The options that one command alone takes go with that command's help;
// the others of the commands shown, and `-`, come first.
std::string SharedOptions(CommandSet shown) {
  std::vector<std::pair<std::string, std::string>> entries = {{kStandardStreamLabel, kStandardStreamHelp}};
  for (const Option& option : Options()) {
    if ((std::has_single_bit(option.commands) && !option.everyCommandTakes) || (option.commands & shown) == 0) continue;
    entries.emplace_back(OptionLabel(option), option.help);
  }
  return OptionLines(entries);
}

std::string OwnOptions(const Command& command) {
  std::vector<std::pair<std::string, std::string>> entries;
  for (const Option& option : Options()) {
    if (option.commands == command.set && !option.everyCommandTakes) {
      entries.emplace_back(OptionLabel(option), option.help);
    }
  }
  return entries.empty() ? "" : OptionLines(entries);
}

}  // namespace

std::string Help(const std::vector<const Command*>& commands) {
  CommandSet shown = 0;
  for (const Command* command : commands) shown |= command->set;
  std::string help = Usage(commands, commands.size() > 1) + "\n" + SharedOptions(shown);
  for (const Command* command : commands) {
    const std::string own = OwnOptions(*command);
    if (command->details == nullptr && own.empty()) continue;
    help += "\n";
    if (command->details != nullptr) help += command->details;
    help += own;
    if (command->after != nullptr) help += command->after;
  }
  help += "\nExit status:\n";
  const char* told = nullptr;  // write and play share theirs
  for (const Command* command : commands) {
    if (command->exitStatus != told) help += command->exitStatus;
    told = command->exitStatus;
  }
  return help + kAnyExitStatus;
}

}  // namespace corvane::tool
