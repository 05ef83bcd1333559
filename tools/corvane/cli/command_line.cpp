#include "cli/command_line.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "cli/command_table.h"
#include "cli/commands.h"
#include "cli/help.h"
#include "cli/options.h"
#include "messages/complain.h"
#include "job/job_messages.h"
#include "cli/exit_status.h"

namespace corvane::tool {
namespace {

// Shows the usage of all commands on stderr and returns 2, so a caller can report and leave in one
// statement.
int UsageError(const std::string& message) {
  Complain(message);
  std::fputs(Usage(AllCommands(), true).c_str(), stderr);
  return kUsageError;
}

// Words the limits for the message on a wrong count: write's 3 and 3 give "3 files", info's 1 and
// kAny give "1 or more files".
std::string FilesText(const Command& command) {
  const std::string fewest = std::to_string(command.fewestFiles);
  if (command.mostFiles == command.fewestFiles) return fewest + " files";
  if (command.mostFiles == kAny) return fewest + " or more files";
  return fewest + " to " + std::to_string(command.mostFiles) + " files";
}

// How many letters must be inserted, removed or changed to make one word
// the other.
std::size_t EditDistance(const std::string& a, const std::string& b) {
  // One row of the usual table is enough: after round i, row[j] is the distance from the first i
  // letters of `a` to the first j of `b`. Swapped letters count as two changes, so "plya" is 2
  // away from "play".
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      // Until it is overwritten, row[j] belongs to the previous round and stands for removing a
      // letter; row[j - 1] is already this round's and stands for inserting one. `diagonal` keeps
      // the previous round's row[j - 1], for a letter kept or changed.
      const std::size_t above = row[j];
      row[j] = std::min({above + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// The command a mistyped name most likely meant; on a tie, the first listed.
const Command& ClosestCommand(const std::string& name) {
  const std::vector<const Command*> all = AllCommands();
  const Command* closest = all.front();
  for (const Command* command : all) {
    if (EditDistance(name, command->name) < EditDistance(name, closest->name)) closest = command;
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
      file = {"standard input", platform::StandardInputPath(), platform::StandardStream::Input};
      if (!file.path) {
        Complain("standard input cannot be read as a file here");
        return kFailed;
      }
    } else if (file.text == kStandardStream && isOutput) {
      file = {"standard output", std::nullopt, platform::StandardStream::Output};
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
  // Either both are given or neither, so the tests below can look at `with` alone.
  if (batch.with.has_value() != batch.into.has_value()) return UsageError("'--with' and '--into' go together");
  // With --with, the number of FIRSTs is not judged here; the table's minimum of one catches an
  // empty list.
  if (!batch.with && files.size() != 1) {
    return UsageError("'batch' takes one LIST, or --with SECOND --into FOLDER FIRST...");
  }
  for (const Argument& file : files) {
    if (batch.with && file.text == kStandardStream) return UsageError("- names no FIRST of a batch; name the file");
  }
  // PrepareFiles sees the files alone, so these two names get their checks here. A name without a
  // path returns 1, the other refusals 2.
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

// The errno of a write to standard output that failed before the last
// flush: a text longer than stdio's buffer is written, and fails, at once.
int earlyOutputError = 0;

void PutStandardOutput(const std::string& text) {
  errno = 0;
  if (std::fputs(text.c_str(), stdout) == EOF && earlyOutputError == 0) earlyOutputError = errno;
}

}  // namespace

int RunCommandLine(const std::vector<Argument>& arguments) {
  Parsed parsed = Parse(arguments);
  if (parsed.settings.help) {
    // Help for the command named, if one is; otherwise for them all.
    const Command* named = parsed.words.empty() ? nullptr : FindCommand(parsed.words[0].text);
    PutStandardOutput(Help(named == nullptr ? AllCommands() : std::vector{named}));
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
  int error = errno != 0 ? errno : earlyOutputError;
  if (written) {
    errno = 0;
    if (std::fclose(stdout) == 0 || errno == EBADF) return status;
    error = errno;
  }
  Complain(error != 0 ? std::string("write error: ") + std::strerror(error) : "write error");
  return kFailed;
}

}  // namespace corvane::tool
