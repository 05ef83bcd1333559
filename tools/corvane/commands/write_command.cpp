// corvane write FIRST SECOND OUTPUT
#include <optional>

#include "cli/commands.h"
#include "messages/complain.h"
#include "cli/exit_status.h"
#include "messages/job_report.h"
#include "platform/audio_output.h"
#include "platform/output_file.h"
#include "cli/signals.h"
#include "convert/format_conversion.h"

namespace corvane::tool {

int RunWrite(const Invocation& invocation) {
  const Argument& first = invocation.files[0];
  const Argument& second = invocation.files[1];
  const Argument& output = invocation.files[2];
  const bool toStandardOutput = output.text == kStandardStream;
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

  const FormatConversion conversion;
  MixJob job(first.path->c_str(), second.path->c_str(), invocation.convert ? &conversion : nullptr);
  int outputError = 0;
  // Unlike the module, the tool does not replace OUTPUT with an empty file
  // when FIRST cannot be read.
  if (job.FirstLoaded()) {
    std::optional<platform::OutputFile> file;
    if (toStandardOutput) {
      file.emplace(platform::StandardOutput{});
    } else {
      file.emplace(output.path->c_str());
    }
    job.Save(*file);
    outputError = file->error();
  }
  Report(job, {first, second, toStandardOutput ? "standard output" : output.text, outputError});
  return StatusOf(job);
}

}  // namespace corvane::tool
