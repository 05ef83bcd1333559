// corvane write FIRST SECOND OUTPUT
#include <optional>

#include "cli/commands.h"
#include "cli/exit_status.h"
#include "cli/signals.h"
#include "job/job.h"
#include "job/record_line.h"
#include "messages/record_file.h"
#include "messages/complain.h"
#include "platform/audio_output.h"

namespace corvane::tool {

// Indexes three files without checking, so the command line must have counted them before this
// call.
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
  // Set before WriteJob starts, so that a signal during the mix finds the handler in place and the
  // old OUTPUT stays as it was.
  EndOnSignalsRemovingTemporaries();

  // Opened ahead of the mix, so a record that cannot be opened ends the command with 1 before the
  // job runs.
  std::optional<RecordFile> record;
  if (invocation.record) {
    record.emplace(*invocation.record);
    if (!record->error().empty()) {
      Complain(record->error());
      return kFailed;
    }
  }
  const JobEnd end = WriteJob(first, second, output, invocation.plan);
  Complain(end.lines);
  if (const std::string clipped = ClippedText(end); !clipped.empty()) Complain(output.text + ": " + clipped);
  // Added however the job ended, so a pair that was not mixed gets its line too.
  if (record && !record->Add(RecordLine(output.text, end))) {
    Complain(record->error());
    // A failed record turns only a Mixed end into 1; any other end keeps its own status.
    return end.status == JobStatus::Mixed ? kFailed : static_cast<int>(end.status);
  }
  return static_cast<int>(end.status);
}

}  // namespace corvane::tool
