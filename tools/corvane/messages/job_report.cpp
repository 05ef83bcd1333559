#include "messages/job_report.h"

#include <cerrno>
#include <cstring>
#include <optional>

#include "messages/complain.h"
#include "platform/audio_output.h"
#include "messages/format_text.h"
#include "messages/refusal_text.h"

namespace corvane::tool {
namespace {

// ": reason; hint" for a file that is not PCM WAVE, when its header shows why.
std::string WhyNotPcmWave(const WaveFileHeader& header) {
  const std::optional<Refusal> why = RefusalShownBy(header);
  if (!why) return "";
  const std::string hint = ConversionHint(header);
  return ": " + WhyRefused(*why, header) + (hint.empty() ? "" : "; " + hint);
}

std::string WhyNotWritten(int error) {
  if (error == 0) return "";
  if (error == EISDIR) return ": it is a folder; name a file in it";
  return std::string(": ") + std::strerror(error);
}

}  // namespace

void Report(const MixJob& job, const JobNames& names, std::size_t from) {
  const std::string& firstName = names.first.text;
  const std::string& secondName = names.second.text;
  // Every problem after which FIRST still goes out ends by saying so.
  const std::string unmixed = "; " + firstName + " is " + (names.output.empty() ? "played" : "written") + " unmixed";
  for (std::size_t index = from; index < job.problems().size(); ++index) {
    switch (job.problems()[index]) {
      case Problem::FirstCannotOpen:
        Complain("cannot open " + firstName + ": " + std::strerror(job.first().OpenError()));
        break;
      case Problem::SecondCannotOpen:
        Complain("cannot open " + secondName + ": " + std::strerror(job.second().OpenError()) + unmixed);
        break;
      case Problem::FirstCannotRead:
        Complain("cannot read " + firstName + ": " + std::strerror(job.first().ReadError()));
        break;
      case Problem::SecondCannotRead:
        Complain("cannot read " + secondName + ": " + std::strerror(job.second().ReadError()) + unmixed);
        break;
      case Problem::FirstNotPcmWave:
        Complain(firstName + " is not a PCM WAVE file" + WhyNotPcmWave(job.first().header));
        break;
      case Problem::SecondNotPcmWave:
        Complain(secondName + " is not a PCM WAVE file" + WhyNotPcmWave(job.second().header) + unmixed);
        break;
      case Problem::FormatsDiffer:
        Complain(secondName + " is " + FormatText(job.second().header) + ", " + firstName + " is " +
                 FormatText(job.first().header) + unmixed);
        break;
      case Problem::WidthNotMixed:
        Complain(std::to_string(job.first().header.bitsPerSample) + "-bit samples are not mixed" + unmixed);
        break;
      case Problem::OutputFailed:
        Complain("cannot write " + names.output + WhyNotWritten(names.outputError));
        break;
      case Problem::NoAudioDevice:
        Complain("no audio output device");
        Complain(platform::AudioOutputAdvice());
        break;
      case Problem::OutputRefusesFormat:
        Complain("the audio output cannot play " + FormatText(job.first().header));
        break;
      case Problem::PlaybackStopped:
        Complain("playback stopped: the audio output went away");
        break;
      case Problem::PlaybackStalled:
        Complain("playback stalled: the audio output stopped taking samples");
        break;
    }
  }
}

}  // namespace corvane::tool
