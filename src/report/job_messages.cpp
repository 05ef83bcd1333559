#include "report/job_messages.h"

#include <cerrno>
#include <cstring>
#include <optional>

#include "report/format_text.h"
#include "report/refusal_text.h"

namespace corvane {
namespace {

// ": reason; hint" for a file that is not PCM WAVE, when the reader said why.
std::string WhyNotPcmWave(const CWaveSound& sound) {
  const std::optional<RefusalReason>& why = sound.RefusedBecause();
  const std::string reason = why ? WhyRefused(*why) : "";
  if (reason.empty()) return "";
  const std::string hint = ConversionHint(sound.header);
  return ": " + reason + (hint.empty() ? "" : "; " + hint);
}

std::string WhyNotWritten(int error) {
  if (error == 0) return "";
  if (error == EISDIR) return ": it is a folder; name a file in it";
  return std::string(": ") + std::strerror(error);
}

}  // namespace

std::vector<std::string> JobMessages(const MixJob& job, const JobNames& names, std::size_t from) {
  std::vector<std::string> messages;
  const std::string& firstName = names.first.text;
  const std::string& secondName = names.second.text;
  // Every problem after which FIRST still goes out ends by saying so.
  const std::string unmixed = "; " + firstName + " is " + (names.output.empty() ? "played" : "written") + " unmixed";
  for (std::size_t index = from; index < job.problems().size(); ++index) {
    switch (job.problems()[index]) {
      case Problem::FirstCannotOpen:
        messages.push_back("cannot open " + firstName + ": " + std::strerror(job.first().OpenError()));
        break;
      case Problem::SecondCannotOpen:
        messages.push_back("cannot open " + secondName + ": " + std::strerror(job.second().OpenError()) + unmixed);
        break;
      case Problem::FirstCannotRead:
        messages.push_back("cannot read " + firstName + ": " + std::strerror(job.first().ReadError()));
        break;
      case Problem::SecondCannotRead:
        messages.push_back("cannot read " + secondName + ": " + std::strerror(job.second().ReadError()) + unmixed);
        break;
      case Problem::FirstNotPcmWave:
        messages.push_back(firstName + " is not a PCM WAVE file" + WhyNotPcmWave(job.first()));
        break;
      case Problem::SecondNotPcmWave:
        messages.push_back(secondName + " is not a PCM WAVE file" + WhyNotPcmWave(job.second()) + unmixed);
        break;
      case Problem::FormatsDiffer:
        messages.push_back(secondName + " is " + FormatText(job.second().header) + ", " + firstName + " is " +
                 FormatText(job.first().header) + unmixed);
        break;
      case Problem::WidthNotMixed:
        messages.push_back(std::to_string(job.first().header.bitsPerSample) + "-bit samples are not mixed" + unmixed);
        break;
      case Problem::OutputFailed:
        messages.push_back("cannot write " + names.output + WhyNotWritten(names.outputError));
        break;
      case Problem::NoAudioDevice:
        messages.push_back("no audio output device");
        break;
      case Problem::OutputRefusesFormat:
        messages.push_back("the audio output cannot play " + FormatText(job.first().header));
        break;
      case Problem::PlaybackStopped:
        messages.push_back("playback stopped: the audio output went away");
        break;
      case Problem::PlaybackStalled:
        messages.push_back("playback stalled: the audio output stopped taking samples");
        break;
    }
  }
  return messages;
}

}  // namespace corvane
