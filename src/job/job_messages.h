// What a mix job found, in the words of the tool: the lines that the tool
// prints on stderr, and that the module's reporting exports hand to a host.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "job/mix_job.h"
#include "job/plan.h"
#include "platform/file.h"

namespace corvane {

struct JobNames {
  const platform::Argument& first;
  const platform::Argument& second;
  std::string output;  // empty when playing
  int outputError;     // errno of a failed write, or 0
  bool skipped = false;  // a pair not mixed wrote nothing, as the plan asked
};

// Why a SECOND that loads can never be mixed into any FIRST (its width is
// one the mix does not take, and --convert converts none), with the copy
// that would mix; nothing when it can be.
std::optional<std::string> NeverMixedText(const CWaveSound& second, const platform::Argument& name, Words words);

// Why a sound named `name` gave nothing: `problem` is one of the cannot
// open, cannot read and not PCM WAVE kinds, of either file. The plain PCM
// copy its way out names is in `target`'s format (the FIRST `targetName`)
// when there is one.
std::string LoadProblemText(Problem problem, const CWaveSound& sound, const platform::Argument& name,
                            Words words = Words::WithCommands, const WaveFileHeader* target = nullptr,
                            const std::string& targetName = "");

// For a name that has no spelling the file system takes.
std::string CannotPassOnText(const std::string& name);

// What the job found, one message for each problem from the `from`th on
// (those before it were told already), without the program's name. With
// the commands, a missing audio output is followed by how to pick another.
std::vector<std::string> JobMessages(const MixJob& job, const JobNames& names, Words words = Words::WithCommands,
                                     std::size_t from = 0);

}  // namespace corvane
