#include "cli/command_line.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "messages/complain.h"
#include "job/job_messages.h"
#include "cli/exit_status.h"

namespace corvane::tool {
namespace {

// The help: each command's usage lines (indented as wide as "usage: "),
// what only it takes and its exit statuses; `corvane --help` shows them all,
// `corvane COMMAND --help` and `corvane help COMMAND` that command's alone.
constexpr const char* kUsagePrefix = "usage: ";

constexpr const char* kOptions =
    "  -             as FIRST or SECOND (not both) reads standard input; as OUTPUT\n"
    "                writes standard output; neither may be a terminal\n"
    "  -q, --quiet   show no status while playing, nor progress and counts in a batch\n"
    "  --convert     bring SECOND to FIRST's rate, channels and width before the mix\n"
    "                (write, play, batch): the rate as sox resamples it, mono to\n"
    "                each channel, stereo to mono by the average, 8 and 16 bits\n"
    "                as sox converts them; FIRST and the mix keep FIRST's format\n"
    "  --            takes what follows as files, even when it starts with -\n";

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
    "stderr is a terminal, and the counts at the end.\n"
    "  -j N, --jobs N  mix N pairs at once (default: the number of processors)\n"
    "  --shard K/N     take only the pairs K, K+N, K+2N, ... (1 <= K <= N),\n"
    "                  counting pairs, not blank lines or lines starting with #\n"
    "  --update        skip a pair whose OUTPUT is newer than both its inputs\n"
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

struct Command {
  const char* name;
  std::size_t fewestFiles;
  std::size_t mostFiles;  // kAny: no limit
  bool lastIsOutput;
  int (*run)(const Invocation& invocation);
  const char* usage;
  const char* details;  // or nullptr
  const char* exitStatus;
};

constexpr Command kCommands[] = {
    {"write", 3, 3, true, RunWrite,
     "       corvane write [--convert] FIRST SECOND OUTPUT\n"
     "                                           mix SECOND into FIRST and write the mix to OUTPUT\n",
     kOutputPaths, kMixExitStatus},
    {"play", 2, 2, false, RunPlay,
     "       corvane play [--convert] FIRST SECOND\n"
     "                                           mix SECOND into FIRST and play the mix\n",
     nullptr,
     kMixExitStatus},
    {"info", 1, kAny, false, RunInfo,
     "       corvane info FILE...                tell what the reader sees in each FILE\n", nullptr,
     kInfoExitStatus},
    {"batch", 1, kAny, false, RunBatch,
     "       corvane batch [-j N] [--shard K/N] [--update] [--convert] LIST\n"
     "                                           mix every pair LIST names, many at once\n"
     "       corvane batch [-j N] [--shard K/N] [--update] [--convert]\n"
     "                     --with SECOND --into FOLDER FIRST...\n"
     "                                           mix SECOND into each FIRST, into FOLDER\n",
     kBatchDetails, kBatchExitStatus},
};
constexpr const char* kHelpUsage = "       corvane --help | --version\n";

// The usage lines of `commands`, the first starting with "usage: ".
std::string Usage(const std::vector<const Command*>& commands, bool withHelpLine) {
  std::string lines;
  for (const Command* command : commands) lines += command->usage;
  if (withHelpLine) lines += kHelpUsage;
  return kUsagePrefix + lines.substr(std::strlen(kUsagePrefix));
}

std::vector<const Command*> AllCommands() {
  std::vector<const Command*> all;
  for (const Command& command : kCommands) all.push_back(&command);
  return all;
}

// The help of `commands`: their usage, the options, then what is theirs alone.
std::string Help(const std::vector<const Command*>& commands) {
  std::string help = Usage(commands, commands.size() > 1) + "\n" + kOptions;
  for (const Command* command : commands) {
    if (command->details != nullptr) help += std::string("\n") + command->details;
  }
  help += "\nExit status:\n";
  const char* told = nullptr;  // write and play share theirs
  for (const Command* command : commands) {
    if (command->exitStatus != told) help += command->exitStatus;
    told = command->exitStatus;
  }
  return help + kAnyExitStatus;
}

// More at once only queue on the same disks and cores.
constexpr std::size_t kMostJobs = 1024;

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
  std::vector<Argument> words;  // the command's name, then its files
  bool help = false;
  bool version = false;
  bool quiet = false;
  bool convert = false;
  std::string unknownOption;
  BatchOptions batch;
  std::string batchOption;  // the first batch-only option given
  std::string badValue;     // why an option's value was refused
};

std::optional<std::uint64_t> Number(const std::string& text) {
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Takes the value of a batch option into `parsed`; false when it is refused.
bool TakeBatchValue(const std::string& name, const Argument& value, Parsed& parsed) {
  BatchOptions& batch = parsed.batch;
  if (name == "-j" || name == "--jobs") {
    const auto jobs = Number(value.text);
    if (!jobs || *jobs < 1 || *jobs > kMostJobs) {
      parsed.badValue = "'" + name + "' takes a number of pairs at once from 1 to " + std::to_string(kMostJobs);
      return false;
    }
    batch.jobs = static_cast<std::size_t>(*jobs);
  } else if (name == "--shard") {
    const std::size_t slash = value.text.find('/');
    const auto index = Number(value.text.substr(0, slash));
    const auto count = slash == std::string::npos ? std::nullopt : Number(value.text.substr(slash + 1));
    if (!index || !count || *index < 1 || *index > *count) {
      parsed.badValue = "'--shard' takes K/N, with 1 <= K <= N";
      return false;
    }
    batch.shardIndex = *index;
    batch.shardCount = *count;
  } else if (name == "--with") {
    batch.with = value;
  } else {
    batch.into = value;
  }
  return true;
}

// The batch option `text` names, its value given after '=' or, for -j,
// joined to it ("-j8"); nothing when `text` is no such option.
std::optional<std::pair<std::string, std::optional<std::string>>> BatchValueOption(const std::string& text) {
  for (const char* name : {"-j", "--jobs", "--shard", "--with", "--into"}) {
    const std::string option = name;
    if (text == option) return std::pair{option, std::nullopt};
    if (text.starts_with(option + "=")) return std::pair{option, text.substr(option.size() + 1)};
    if (option == "-j" && text.size() > 2 && text.starts_with(option)) return std::pair{option, text.substr(2)};
  }
  return std::nullopt;
}

Parsed Parse(const std::vector<Argument>& arguments) {
  Parsed parsed;
  bool optionsEnded = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const Argument& argument = arguments[i];
    const std::string& text = argument.text;
    if (optionsEnded || text == kStandardStream || text.empty() || (text[0] != '-' && text != "help")) {
      parsed.words.push_back(argument);
    } else if (const auto option = BatchValueOption(text)) {
      const auto& [name, joined] = *option;
      if (parsed.batchOption.empty()) parsed.batchOption = name;
      if (!parsed.badValue.empty()) continue;
      if (joined) {
        // The option's ASCII name is as long in the path as in the text: the value's bytes stay as they came.
        const std::size_t prefix = text.size() - joined->size();
        TakeBatchValue(name, {*joined, argument.path ? std::optional(argument.path->substr(prefix)) : std::nullopt},
                       parsed);
      } else if (i + 1 < arguments.size()) {
        TakeBatchValue(name, arguments[++i], parsed);
      } else {
        parsed.badValue = "'" + name + "' needs a value";
      }
    } else if (text == "--update") {
      if (parsed.batchOption.empty()) parsed.batchOption = text;
      parsed.batch.update = true;
    } else if (text == "--") {
      optionsEnded = true;
    } else if (text == "-h" || text == "--help" || text == "help") {
      parsed.help = true;
    } else if (text == "-V" || text == "--version") {
      parsed.version = true;
    } else if (text == "-q" || text == "--quiet") {
      parsed.quiet = true;
    } else if (text == "--convert") {
      parsed.convert = true;
    } else if (parsed.unknownOption.empty()) {
      parsed.unknownOption = text;
    }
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
  if (parsed.help) {
    // Help for the command named, if one is; otherwise for them all.
    const Command* named = parsed.words.empty() ? nullptr : FindCommand(parsed.words[0].text);
    std::fputs(Help(named == nullptr ? AllCommands() : std::vector{named}).c_str(), stdout);
    return kDone;
  }
  if (parsed.version) {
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
  if (command->run != RunBatch && !parsed.batchOption.empty()) {
    return UsageError("'" + parsed.batchOption + "' is an option of batch only");
  }
  if (command->run == RunInfo && parsed.convert) {
    return UsageError("'--convert' is an option of write, play and batch");
  }
  if (command->run == RunBatch) {
    if (const auto failed = CheckBatchForm(parsed.batch, {parsed.words.begin() + 1, parsed.words.end()})) {
      return *failed;
    }
  }
  Invocation invocation{{parsed.words.begin() + 1, parsed.words.end()}, parsed.quiet, parsed.convert, parsed.batch};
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
