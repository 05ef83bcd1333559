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
#include "job/streamed_mix.h"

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
  // The output is looked at, and staged, before FIRST is read: staging
  // names nothing and touches nothing at OUTPUT, so an OUTPUT kept when
  // FIRST cannot be read is kept all the same.
  std::optional<platform::OutputFile> file;
  const auto newOutput = [&] {
    file.reset();  // an output begun again goes first
    if (toStandardOutput) {
      file.emplace(platform::StandardOutput{});
    } else {
      file.emplace(output.path->c_str());
    }
  };
  newOutput();
  bool begun = false;
  const auto openOutput = [&]() -> platform::OutputFile& {
    if (begun) newOutput();
    begun = true;
    return *file;
  };
  // A FIRST that is a regular file is mixed window by window, so memory does
  // not grow with its length; one on a pipe is loaded whole, and so are both
  // sounds when SECOND may be converted, which needs it whole. So are they
  // when OUTPUT is a file cut and written where it stands: it may be FIRST
  // or SECOND, and the streamed mix reads them while it writes.
  const bool streamed = !invocation.convert && !file->CutsInPlace() && CanStream(first.path->c_str());
  std::optional<WaveStream> secondStream;
  std::optional<MixJob> job;
  if (streamed) {
    secondStream.emplace(second.path->c_str());
    job.emplace(first.path->c_str(), *secondStream, MixJob::FormatsOnly{});
  } else {
    job.emplace(first.path->c_str(), second.path->c_str(), invocation.convert ? &conversion : nullptr);
  }
  // Unlike the module, the tool does not replace OUTPUT with an empty file
  // when FIRST cannot be read.
  if (job->FirstLoaded()) {
    if (streamed) {
      StreamMix(*job, first.path->c_str(), *secondStream, openOutput);
    } else {
      job->Save(openOutput());
    }
  }
  const int outputError = file ? file->error() : 0;
  Report(*job, {first, second, toStandardOutput ? "standard output" : output.text, outputError});
  return StatusOf(*job);
}

}  // namespace corvane::tool
