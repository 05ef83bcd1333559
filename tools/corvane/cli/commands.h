// The tool's commands. Each takes what the command line found, its files
// already counted, and returns the exit status.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "job/plan.h"
#include "platform/file.h"

namespace corvane::tool {

using platform::Argument;

// The options only batch takes.
struct BatchOptions {
  std::optional<std::size_t> jobs;  // -j N
  std::uint64_t shardIndex = 1;     // --shard K/N, 1 <= K <= N
  std::uint64_t shardCount = 1;
  std::optional<Argument> with;  // --with SECOND
  std::optional<Argument> into;  // --into FOLDER
  bool update = false;
  bool dryRun = false;           // --dry-run
  bool nullList = false;         // -0, --null: LIST holds NUL-terminated names, three to a pair
  std::optional<Argument> ledger;  // --ledger FOLDER
};

struct Invocation {
  std::vector<Argument> files;  // after the command's name; `-` as an input already names standard input
  bool quiet = false;
  Plan plan;  // the mix's options (--convert, the controls), the same for write, play and batch
  std::optional<Argument> record;  // --record FILE
  BatchOptions batch;
};

// The name that, as OUTPUT, means standard output, and as FIRST or SECOND
// standard input.
inline constexpr std::string_view kStandardStream = "-";

int RunWrite(const Invocation& invocation);
int RunPlay(const Invocation& invocation);
int RunInfo(const Invocation& invocation);
int RunBatch(const Invocation& invocation);

}  // namespace corvane::tool
