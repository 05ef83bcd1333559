#include "job/job_messages.h"

#include <cerrno>
#include <cstring>
#include <optional>

#include "convert/resampler.h"
#include "platform/audio_output.h"
#include "report/format_text.h"
#include "report/refusal_text.h"
#include "report/way_out.h"

namespace corvane {
namespace {

// ": reason; way out" for a file that is not PCM WAVE, when the reader said
// why; the copy it names is in the format of `target` (FIRST), if given.
std::string WhyNotPcmWave(const CWaveSound& sound, const platform::Argument& name, Words words,
                          const WaveFileHeader* target, const std::string& targetName) {
  const std::optional<RefusalReason>& why = sound.RefusedBecause();
  const std::string reason = why ? WhyRefused(*why) : "";
  if (reason.empty()) return "";
  if (words == Words::Plain) return ": " + reason;
  return ": " + reason + RefusalWayOut(*why, sound.header, name, target, targetName);
}

std::string WhyNotWritten(int error) {
  if (error == 0) return "";
  if (error == EISDIR) return ": it is a folder; name a file in it";
  return std::string(": ") + std::strerror(error);
}

std::string ChannelCountText(int channels) {
  return std::to_string(channels) + (channels == 1 ? " channel" : " channels");
}

// Why --convert could not bring SECOND to FIRST's format.
std::string WhyNotConverted(ConversionRefusal why, const WaveFileHeader& from, const WaveFileHeader& to) {
  switch (why) {
    case ConversionRefusal::ChannelsNotConverted:
      return "--convert brings mono to any channels and stereo to mono, not " + ChannelCountText(from.channels) +
             " to " + std::to_string(to.channels);
    case ConversionRefusal::WidthNotConverted:  // FIRST's width is one the mix takes, or none is converted
      return "--convert takes 8- and 16-bit samples, not " + std::to_string(from.bitsPerSample) + "-bit";
    case ConversionRefusal::RateNotConverted:
      if (from.samplesPerSecond == 0 || to.samplesPerSecond == 0) return "--convert converts no rate of 0 Hz";
      return "--convert converts no rates more than " + std::to_string(kWidestRateRatio) + " times apart";
    case ConversionRefusal::RateNotBuiltIn:
      return "this corvane was built without libsoxr, so --convert converts no rate";
    case ConversionRefusal::RateLibraryMissing:
      return std::string("--convert converts rates with libsoxr, which this machine lacks (") +
             ResamplerLibraryName() + "; Debian: libsoxr0)";
  }
  return {};
}

// SECOND's format beside FIRST's, and the ways to mix them: --convert when it
// can, and the copy that sox writes in FIRST's format.
std::string MismatchText(const MixJob& job, const JobNames& names, Words words) {
  const WaveFileHeader& from = job.second().header;
  const WaveFileHeader& to = job.first().header;
  std::string text = names.second.text + " is " + FormatText(from) + ", " + names.first.text + " is " + FormatText(to);
  if (const auto refused = job.conversionRefusal()) text += ", and " + WhyNotConverted(*refused, from, to);
  if (words == Words::Plain) return text;
  const std::string copy = PlainCopyCommand(names.second, &to);
  if (from.samplesPerSecond == 0 || to.samplesPerSecond == 0) return text;  // no tool reads a rate of 0 right
  if (job.conversionRefusal()) return text + "; " + copy + " writes a copy in " + names.first.text + "'s format";
  if (!ConversionRefusalFor(from, to)) {
    return text + "; --convert brings it to " + names.first.text + "'s format for the mix, or " + copy +
           " writes a copy in that format";
  }
  return text + "; " + copy + " writes a copy in " + names.first.text + "'s format";
}

}  // namespace

std::string LoadProblemText(Problem problem, const CWaveSound& sound, const platform::Argument& name, Words words,
                            const WaveFileHeader* target, const std::string& targetName) {
  switch (problem) {
    case Problem::FirstCannotOpen:
    case Problem::SecondCannotOpen:
      return "cannot open " + name.text + ": " + std::strerror(sound.OpenError());
    case Problem::FirstCannotRead:
    case Problem::SecondCannotRead:
      return "cannot read " + name.text + ": " + std::strerror(sound.ReadError());
    default:
      return name.text + " is not a PCM WAVE file" + WhyNotPcmWave(sound, name, words, target, targetName);
  }
}

std::string CannotPassOnText(const std::string& name) {
  return "cannot open " + name + ": not a name this system can pass on";
}

std::vector<std::string> JobMessages(const MixJob& job, const JobNames& names, Words words, std::size_t from) {
  std::vector<std::string> messages;
  const std::string& firstName = names.first.text;
  // Every problem after which FIRST still goes out ends by saying so.
  const std::string unmixed = "; " + firstName + " is " + (names.output.empty() ? "played" : "written") + " unmixed";
  for (std::size_t index = from; index < job.problems().size(); ++index) {
    const Problem problem = job.problems()[index];
    switch (problem) {
      case Problem::FirstCannotOpen:
      case Problem::FirstCannotRead:
      case Problem::FirstNotPcmWave:
        messages.push_back(LoadProblemText(problem, job.first(), names.first, words));
        break;
      case Problem::SecondCannotOpen:
      case Problem::SecondCannotRead:
      case Problem::SecondNotPcmWave:
        // The copy its way out names is in FIRST's format, when FIRST gave one.
        messages.push_back(LoadProblemText(problem, job.second(), names.second, words,
                                           job.FirstLoaded() ? &job.first().header : nullptr, firstName) +
                           unmixed);
        break;
      case Problem::FormatsDiffer:
      case Problem::SecondNotConverted:
        messages.push_back(MismatchText(job, names, words) + unmixed);
        break;
      case Problem::WidthNotMixed:
        if (words == Words::Plain) {
          messages.push_back(std::to_string(job.first().header.bitsPerSample) + "-bit samples are not mixed" +
                             unmixed);
          break;
        }
        messages.push_back(std::to_string(job.first().header.bitsPerSample) + "-bit samples are not mixed; " +
                           PlainCopyCommand(names.first, nullptr) + " and " + PlainCopyCommand(names.second, nullptr) +
                           " write 16-bit copies that are" + unmixed);
        break;
      case Problem::OutputFailed:
        messages.push_back("cannot write " + names.output + WhyNotWritten(names.outputError));
        break;
      case Problem::NoAudioDevice:
        messages.push_back("no audio output device");
        // Someone who can run a command can pick another output: how.
        if (words == Words::WithCommands) messages.push_back(platform::AudioOutputAdvice());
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
