/*
 * Keeps one constant table with a row per command, tying its name to the function that runs it,
 * its file counts and the words of its help. The lookups below walk that table from top to bottom,
 * so a row's place decides its order in lists and in the help. They hand out pointers into the
 * table itself, which callers use without owning or freeing.
 */
#include "cli/command_table.h"

namespace corvane::tool {
namespace {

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
// Kept apart from kBatchDetails because it speaks of --update: the help prints it after the
// batch's own options, where that option is explained.
constexpr const char* kBatchSignals =
    "A signal stops the batch: no new pair starts, the outputs being written\n"
    "are dropped, the counts so far are told; --update then goes on from there.\n";

// write and play must both point to this one constant. Help compares the pointer with that of the
// command before, not the text, so the block is printed once only while the two rows stay
// neighbours.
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

// Values are given by position, in the order of Command's fields. The two numbers are the fewest
// and the most files: write takes exactly 3, the last being OUTPUT, while info and batch take 1 or
// more.
const Command kCommands[] = {
    {"write", kWrite, 3, 3, true, RunWrite,
     {{"FIRST SECOND OUTPUT", "mix SECOND into FIRST and write the mix to OUTPUT"}},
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

}  // namespace

std::vector<const Command*> AllCommands() {
  std::vector<const Command*> all;
  for (const Command& command : kCommands) all.push_back(&command);
  return all;
}

const Command* FindCommand(const std::string& name) {
  for (const Command& command : kCommands) {
    if (name == command.name) return &command;
  }
  // The comparison is of whole names and heeds case, so "Write" or "wri" ends here.
  return nullptr;
}

std::string CommandsText(CommandSet set) {
  std::vector<std::string> names;
  for (const Command& command : kCommands) {
    if ((set & command.set) != 0) names.emplace_back(command.name);
  }
  // A lone name needs its own wording, which the joining loop below can't give. An empty set skips
  // this and yields an empty text.
  if (names.size() == 1) return names[0] + " only";
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i) {
    // What goes before each name depends on its place: nothing for the first, " and " for the
    // last, a comma otherwise. With kWrite | kPlay | kBatch that gives "write", then ", play",
    // then " and batch".
    text += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
  }
  return text;
}

}  // namespace corvane::tool
