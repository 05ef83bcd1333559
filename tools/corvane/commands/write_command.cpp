// corvane write FIRST SECOND OUTPUT
#include <optional>

#include "cli/commands.h"
#include "cli/exit_status.h"
#include "cli/signals.h"
#include "job/job.h"
#include "messages/complain.h"
#include "platform/audio_output.h"

namespace corvane::tool {

int RunWrite(const Invocation& invocation) {
  const Argument& first = invocation.files[0];
  const Argument& second = invocation.files[1];
  const Argument& output = invocation.files[2];
  const bool toStandardOutput = output.stream == platform::StandardStream::Output;
  // Binary at a terminal helps nobody, whether it is called `-` or /dev/stdout.
  const std::optional<int> descriptor =
      toStandardOutput ? std::optional<int>(1) : platform::NamedDescriptor(output.path->c_str());
  if (descriptor && platform::DescriptorIsTerminal(*descriptor)) {
    Complain((*descriptor == 1 ? std::string("standard output") : output.text) +
             " is a terminal; send the mix to a file or a pipe");
    return kFailed;
  }
  // Nothing is played: no audio output is opened, nor its library loaded.
  platform::ChooseNoAudioOutput();
  EndOnSignalsRemovingTemporaries();

  Plan plan;
  plan.convert = invocation.convert;
  const JobEnd end = WriteJob(first, second, output, plan);
  Complain(end.lines);
  return static_cast<int>(end.status);
}

}  // namespace corvane::tool
