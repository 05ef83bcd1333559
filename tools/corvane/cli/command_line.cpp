#include "cli/command_line.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/options.h"
#include "messages/complain.h"
#include "report/job_messages.h"
#include "cli/exit_status.h"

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

constexpr const char* kOutputPaths =
    "OUTPUT: a regular file is replaced only once the whole mix is written (links\n"
    "followed, its permissions kept, hard links split); a file you may not write\n"
    "is refused. /dev/stdout and /dev/fd/N are written where the descriptor\n"
    "stands; a FIFO, a device or a terminal is written in place, and so is a\n"
    "writable file whose folder refuses a new file or the rename over it (sticky\n"
    "folder, a file mounted on its own). A signal during write removes the\n"
    "temporary and keeps the old OUTPUT.\n";

constexpr const char* kBatchDetails =
    "batch: LIST (a file, or - for standard input) holds a line\n"
    "FIRST<TAB>SECOND<TAB>OUTPUT for each pair; blank lines and lines starting\n"
    "with # are skipped; its names are taken from the current folder. With\n"
    "--with, each FIRST goes to FOLDER (made if missing) under its own name.\n"
    "Every pair is mixed and written as write would, and messages start with\n"
    "the pair's line or FIRST. A line that is not a pair, two pairs writing one\n"
    "OUTPUT, or a SECOND that cannot be mixed in stop the batch before any pair\n"
    "is mixed. A SECOND shared by pairs is read once. Progress is shown when\n"
    "stderr is a terminal, and the counts at the end.\n";
constexpr const char* kBatchSignals =
    "A signal stops the batch: no new pair starts, the outputs being written\n"
    "are dropped, the counts so far are told; --update then goes on from there.\n";

constexpr const char* kMixExitStatus =
    "write, play: 0 the mix was written, or played to its end or until stopped;\n"
    "1 nothing was written or played; 2 a usage error; 3 FIRST went out without\n"
    "SECOND mixed in (SECOND unreadable, not PCM WAVE, in another format, or in a\n"
    "sample width that is not mixed).\n";
constexpr const char* kInfoExitStatus =
    "info: 0 every FILE loads as PCM WAVE; 1 one does not; 2 a usage error.\n";
constexpr const char* kBatchExitStatus =
    "batch: the worst of its pairs, 1 over 3 over 0; 1 also for a SECOND that\n"
    "cannot be read or is not PCM WAVE, and 2 for a usage error (a line that is\n"
    "not a pair, two pairs writing one OUTPUT), both found before any pair is mixed.\n";
constexpr const char* kAnyExitStatus =
    "Any command: 1 when standard output cannot be written; 128 + the signal that\n"
    "stopped it.\n";

constexpr std::size_t kAny = std::numeric_limits<std::size_t>::max();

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

const Command kCommands[] = {
    {"write", kWrite, 3, 3, true, RunWrite, {{"FIRST SECOND OUTPUT", "mix SECOND into FIRST and write the mix to OUTPUT"}},
     kOutputPaths, nullptr, kMixExitStatus},
    {"play", kPlay, 2, 2, false, RunPlay, {{"FIRST SECOND", "mix SECOND into FIRST and play the mix"}}, nullptr,
     nullptr, kMixExitStatus},
    {"info", kInfo, 1, kAny, false, RunInfo, {{"FILE...", "tell what the reader sees in each FILE"}}, nullptr, nullptr,
     kInfoExitStatus},
    {"batch", kBatch, 1, kAny, false, RunBatch,
     {{"LIST", "mix every pair LIST names, many at once"},
      {"--with SECOND --into FOLDER FIRST...", "mix SECOND into each FIRST, into FOLDER"}},
     kBatchDetails, kBatchSignals, kBatchExitStatus},
};
constexpr const char* kHelpUsage = "       corvane --help | --version\n";

// The usage lines: indented as wide as "usage: ", a long one wrapped under
// the command's name, and what it does in a column of its own.
constexpr std::size_t kUsageWidth = 79;
constexpr std::size_t kUsageIndent = 7;
constexpr std::size_t kDoesColumn = 43;

// "write, play and batch", or "batch only": the commands in `set`.
std::string CommandsText(CommandSet set) {
  std::vector<std::string> names;
  for (const Command& command : kCommands) {
    if ((set & command.set) != 0) names.emplace_back(command.name);
  }
  if (names.size() == 1) return names[0] + " only";
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i) text += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
  return text;
}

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
  for (std::string word; operands >> word;) {
    if (!words.back().starts_with("--") || words.size() <= 2) {
      words.push_back(word);
    } else {
      words.back() += " " + word;
    }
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

// The usage lines of `commands`, the first starting with "usage: ".
std::string Usage(const std::vector<const Command*>& commands, bool withHelpLine) {
  std::string lines;
  for (const Command* command : commands) lines += CommandUsage(*command);
  if (withHelpLine) lines += kHelpUsage;
  return kUsagePrefix + lines.substr(std::strlen(kUsagePrefix));
}

std::vector<const Command*> AllCommands() {
  std::vector<const Command*> all;
  for (const Command& command : kCommands) all.push_back(&command);
  return all;
}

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
    if (option.commands == command.set && !option.everyCommandTakes) entries.emplace_back(OptionLabel(option), option.help);
  }
  return entries.empty() ? "" : OptionLines(entries);
}

// The help of `commands`: their usage, the options, then what is theirs alone.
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

int UsageError(const std::string& message) {
  Complain(message);
  std::fputs(Usage(AllCommands(), true).c_str(), stderr);
  return kUsageError;
}

std::string FilesText(const Command& command) {
  const std::string fewest = std::to_string(command.fewestFiles);
  if (command.mostFiles == command.fewestFiles) return fewest + " files";
  if (command.mostFiles == kAny) return fewest + " or more files";
  return fewest + " to " + std::to_string(command.mostFiles) + " files";
}

const Command* FindCommand(const std::string& name) {
  for (const Command& command : kCommands) {
    if (name == command.name) return &command;
  }
  return nullptr;
}

// How many letters must be inserted, removed or changed to make one word
// the other.
std::size_t EditDistance(const std::string& a, const std::string& b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min({above + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// The command a mistyped name most likely meant; on a tie, the first listed.
const Command& ClosestCommand(const std::string& name) {
  const Command* closest = &kCommands[0];
  for (const Command& command : kCommands) {
    if (EditDistance(name, command.name) < EditDistance(name, closest->name)) closest = &command;
  }
  return *closest;
}

// What the arguments hold once the options are taken out.
struct Parsed {
  OptionSettings settings;
  std::vector<Argument> words;  // the command's name, then its files
  std::string unknownOption;
  // The options given that not every command takes, each by the name it was given.
  std::vector<std::pair<const Option*, std::string>> forSome;
  std::string badValue;  // why an option's value was refused
};

// The option `text` names, and its value when given after '=' or, for a
// short name, joined to it ("-j8").
struct Found {
  const Option* option;
  std::string name;
  std::optional<std::string> joined;
};

std::optional<Found> FindOption(const std::string& text, bool isWord) {
  for (const Option& option : Options()) {
    if (isWord) {
      if (option.word != nullptr && text == option.word) return Found{&option, text, std::nullopt};
      continue;
    }
    for (const char* name : {option.shortName, option.longName}) {
      if (name == nullptr) continue;
      const std::string spelled = name;
      if (text == spelled) return Found{&option, spelled, std::nullopt};
      if (option.value == nullptr) continue;
      const bool isShort = name == option.shortName;
      if (!isShort && text.starts_with(spelled + "=")) return Found{&option, spelled, text.substr(spelled.size() + 1)};
      if (isShort && text.size() > spelled.size() && text.starts_with(spelled)) {
        return Found{&option, spelled, text.substr(spelled.size())};
      }
    }
  }
  return std::nullopt;
}

Parsed Parse(const std::vector<Argument>& arguments) {
  Parsed parsed;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const Argument& argument = arguments[i];
    const std::string& text = argument.text;
    const bool isWord = text.empty() || text[0] != '-' || text == kStandardStream;
    const auto found = parsed.settings.optionsEnded ? std::nullopt : FindOption(text, isWord);
    if (!found) {
      if (isWord || parsed.settings.optionsEnded) {
        parsed.words.push_back(argument);
      } else if (parsed.unknownOption.empty()) {
        parsed.unknownOption = text;
      }
      continue;
    }
    const Option& option = *found->option;
    if (!option.everyCommandTakes) parsed.forSome.emplace_back(&option, found->name);
    if (option.value == nullptr) {
      std::string ignored;
      option.take(parsed.settings, argument, ignored);
      continue;
    }
    if (!parsed.badValue.empty()) continue;
    std::optional<Argument> value;
    if (found->joined) {
      // The option's ASCII name is as long in the path as in the text: the value's bytes stay as they came.
      const std::size_t prefix = text.size() - found->joined->size();
      value = Argument{*found->joined, argument.path ? std::optional(argument.path->substr(prefix)) : std::nullopt};
    } else if (i + 1 < arguments.size()) {
      value = arguments[++i];
    }
    std::string refused = "needs a value";
    if (!value || !option.take(parsed.settings, *value, refused)) parsed.badValue = "'" + found->name + "' " + refused;
  }
  return parsed;
}

// Checks the files and gives a `-` input the name of standard input; the
// exit status of a failure, or nothing.
std::optional<int> PrepareFiles(const Command& command, std::vector<Argument>& files) {
  bool standardInputTaken = false;
  for (std::size_t i = 0; i < files.size(); ++i) {
    Argument& file = files[i];
    if (file.text.empty()) return UsageError("an empty name is not a file");
    const bool isOutput = command.lastIsOutput && i + 1 == files.size();
    if (file.text == kStandardStream && !isOutput) {
      if (standardInputTaken) return UsageError("standard input can be read only once");
      standardInputTaken = true;
      if (platform::StandardInputIsTerminal()) {
        // Typing a WAVE file is no use, and waiting for one says nothing.
        Complain("standard input is a terminal; pipe a WAVE file in");
        return kFailed;
      }
      file = {"standard input", platform::StandardInputPath()};
      if (!file.path) {
        Complain("standard input cannot be read as a file here");
        return kFailed;
      }
    } else if (!file.path) {
      Complain(CannotPassOnText(file.text));
      return kFailed;
    }
  }
  return std::nullopt;
}

// batch takes LIST, or --with and --into with FIRSTs; the exit status of a
// usage error, or nothing.
std::optional<int> CheckBatchForm(const BatchOptions& batch, const std::vector<Argument>& files) {
  if (batch.with.has_value() != batch.into.has_value()) return UsageError("'--with' and '--into' go together");
  if (!batch.with && files.size() != 1) {
    return UsageError("'batch' takes one LIST, or --with SECOND --into FOLDER FIRST...");
  }
  for (const Argument& file : files) {
    if (batch.with && file.text == kStandardStream) return UsageError("- names no FIRST of a batch; name the file");
  }
  for (const auto& named : {batch.with, batch.into}) {
    if (!named) continue;
    if (named->text.empty()) return UsageError("an empty name is not a file");
    if (named->text == kStandardStream) return UsageError("- names no file for '--with' or '--into'");
    if (!named->path) {
      Complain("cannot open " + named->text + ": the name is not valid UTF-8");
      return kFailed;
    }
  }
  return std::nullopt;
}

}  // namespace

int RunCommandLine(const std::vector<Argument>& arguments) {
  Parsed parsed = Parse(arguments);
  if (parsed.settings.help) {
    // Help for the command named, if one is; otherwise for them all.
    const Command* named = parsed.words.empty() ? nullptr : FindCommand(parsed.words[0].text);
    std::fputs(Help(named == nullptr ? AllCommands() : std::vector{named}).c_str(), stdout);
    return kDone;
  }
  if (parsed.settings.version) {
    std::puts("corvane " CORVANE_VERSION);
    return kDone;
  }
  if (!parsed.unknownOption.empty()) return UsageError("unknown option '" + parsed.unknownOption + "'");
  if (!parsed.badValue.empty()) return UsageError(parsed.badValue);
  if (parsed.words.empty()) return UsageError("no command given");

  const std::string& name = parsed.words[0].text;
  const Command* command = FindCommand(name);
  if (command == nullptr) {
    return UsageError("unknown command '" + name + "'; the closest is '" + ClosestCommand(name).name + "'");
  }
  for (const auto& [option, given] : parsed.forSome) {
    if ((option->commands & command->set) == 0) {
      return UsageError("'" + given + "' is an option of " + CommandsText(option->commands));
    }
  }
  Invocation invocation = parsed.settings.invocation;
  invocation.files.assign(parsed.words.begin() + 1, parsed.words.end());
  if (command->run == RunBatch) {
    if (const auto failed = CheckBatchForm(invocation.batch, invocation.files)) return *failed;
  }
  const std::size_t count = invocation.files.size();
  if (count < command->fewestFiles || count > command->mostFiles) {
    return UsageError("'" + name + "' takes " + FilesText(*command));
  }
  if (const auto failed = PrepareFiles(*command, invocation.files)) return *failed;
  return command->run(invocation);
}

int WithStandardOutputChecked(int status) {
  errno = 0;
  const bool written = std::fflush(stdout) == 0 && std::ferror(stdout) == 0;
  int error = errno;
  if (written) {
    errno = 0;
    if (std::fclose(stdout) == 0 || errno == EBADF) return status;
    error = errno;
  }
  Complain(error != 0 ? std::string("write error: ") + std::strerror(error) : "write error");
  return kFailed;
}

}  // namespace corvane::tool
