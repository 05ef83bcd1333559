/*
 * Turns the problems that a mix job recorded into lines for a person to read, in the order the job
 * holds them. JobMessages walks the list and builds each line from the job's two sounds and the
 * names it is given. Load problems go through LoadProblemText, which takes the system's error text
 * or, for a format refusal, adds what WhyRefused says. Nothing here changes the job, so a caller
 * can ask again with a higher `from` and get just the later problems.
 */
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
  // Without a reason the hint is dropped too, and the message ends at "is not a PCM WAVE file".
  if (reason.empty()) return "";
  const std::string hint = ConversionHint(sound.header);
  return ": " + reason + (hint.empty() ? "" : "; " + hint);
}

// An error of 0 means that no cause is known, so the message ends after the file's name. EISDIR
// gets words that tell the user what to do instead.
std::string WhyNotWritten(int error) {
  if (error == 0) return "";
  if (error == EISDIR) return ": it is a folder; name a file in it";
  return std::string(": ") + std::strerror(error);
}

}  // namespace

// The error numbers come from the sound, which kept them when the load failed; errno itself may
// have changed since. Any problem without a case here is worded as a format refusal, so pass load
// problems only.
std::string LoadProblemText(Problem problem, const CWaveSound& sound, const std::string& name) {
  switch (problem) {
    case Problem::FirstCannotOpen:
    case Problem::SecondCannotOpen:
      return "cannot open " + name + ": " + std::strerror(sound.OpenError());
    case Problem::FirstCannotRead:
    case Problem::SecondCannotRead:
      return "cannot read " + name + ": " + std::strerror(sound.ReadError());
    default:
      return name + " is not a PCM WAVE file" + WhyNotPcmWave(sound);
  }
}

std::string CannotPassOnText(const std::string& name) {
  return "cannot open " + name + ": not a name this system can pass on";
}

std::vector<std::string> JobMessages(const MixJob& job, const JobNames& names, std::size_t from) {
  std::vector<std::string> messages;
  const std::string& firstName = names.first.text;
  const std::string& secondName = names.second.text;
  // Every problem after which FIRST still goes out ends by saying so.
  const std::string unmixed = "; " + firstName + " is " + (names.output.empty() ? "played" : "written") + " unmixed";
  for (std::size_t index = from; index < job.problems().size(); ++index) {
    const Problem problem = job.problems()[index];
    // There is no default: a problem added to the enum says nothing until it gets a case here.
    switch (problem) {
      case Problem::FirstCannotOpen:
      case Problem::FirstCannotRead:
      case Problem::FirstNotPcmWave:
        messages.push_back(LoadProblemText(problem, job.first(), firstName));
        break;
      case Problem::SecondCannotOpen:
      case Problem::SecondCannotRead:
      case Problem::SecondNotPcmWave:
        messages.push_back(LoadProblemText(problem, job.second(), secondName) + unmixed);
        break;
      case Problem::FormatsDiffer:
        // SECOND comes first, as in "b.wav is 22050 Hz mono 16-bit, a.wav is 44100 Hz stereo
        // 16-bit; a.wav is played unmixed".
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
