#include "job/job_messages.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

#include "convert/resampler.h"
#include "convert/sound_decoder.h"
#include "mix/mixable.h"
#include "platform/audio_output.h"
#include "report/file_type.h"
#include "sound/wave_format.h"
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

// ": the system's words" for an errno; nothing where there is none to tell.
std::string SystemWords(int error) {
  if (error == kChangedWhileRead) return ": it changed while it was read";
  return error > 0 ? std::string(": ") + std::strerror(error) : "";
}

std::string WhyNotWritten(int error) {
  if (error == 0) return "";
  if (error == EISDIR) return ": it is a folder; name a file in it";
  return std::string(": ") + std::strerror(error);
}

std::string ChannelCountText(int channels) {
  return std::to_string(channels) + (channels == 1 ? " channel" : " channels");
}

// Why --convert could not decode a file of another format.
std::string WhyNotDecoded(const DecodeRefusal& refusal) {
  switch (refusal.why) {
    case ConversionRefusal::DecoderLibraryMissing:
      return std::string("--convert decodes other formats with libsndfile, which this machine lacks (") +
             DecoderLibraryName() + "; Debian: libsndfile1)";
    case ConversionRefusal::DecoderNotBuiltIn:
      return "this corvane was built without libsndfile, so --convert decodes no other format";
    default:
      return "--convert cannot decode it: " + refusal.words;
  }
}

// ", and why it was not decoded", when it was to be.
std::string NotDecodedText(const std::optional<DecodeRefusal>& refusal) {
  return refusal ? ", and " + WhyNotDecoded(*refusal) : "";
}

// Whether --convert, not given, would decode `sound` for the mix: one of
// another format that the words name, or PCM of a width not mixed.
bool ConvertWouldDecode(const MixJob& job, const CWaveSound& sound, Words words) {
  if (job.converts() || words == Words::Plain) return false;
  const auto& why = sound.RefusedBecause();
  if (!why) return PassesFormatChecks(sound.header) && !mix::MixesWidth(sound.header.bitsPerSample);
  if (why->why == Refusal::NotRiffWave) return TypeShownBy(sound.header).has_value();
  return DecodedWhenConverting(why->why);
}

std::string ConvertOffer(const MixJob& job, const CWaveSound& sound, Words words) {
  return ConvertWouldDecode(job, sound, words) ? ", or --convert decodes it for the mix" : "";
}

// Why --convert could not bring SECOND to FIRST's format.
std::string WhyNotConverted(ConversionRefusal why, const WaveFileHeader& from, const WaveFileHeader& to) {
  switch (why) {
    case ConversionRefusal::ChannelsNotConverted:
      return "--convert converts no count of 0 channels, not " + ChannelCountText(from.channels) + " to " +
             std::to_string(to.channels);
    case ConversionRefusal::DecoderLibraryMissing:
    case ConversionRefusal::DecoderNotBuiltIn:
    case ConversionRefusal::NotDecoded:
      return WhyNotDecoded({why, ""});
    case ConversionRefusal::WidthNotConverted:  // FIRST's width is one the mix takes, or none is converted
      return "--convert takes 8- and 16-bit samples, not " + std::to_string(from.bitsPerSample) + "-bit";
    case ConversionRefusal::RateNotConverted:
      if (from.samplesPerSecond == 0 || to.samplesPerSecond == 0) return "--convert converts no rate of 0 Hz";
      return "--convert converts no rates more than " + std::to_string(kWidestRateRatio) + " times apart";
    case ConversionRefusal::RateLibraryMissing:
      return std::string("--convert converts rates with libsoxr, which this machine lacks (") +
             ResamplerLibraryName() + "; Debian: libsoxr0)";
    case ConversionRefusal::RateNotBuiltIn:
      return "this corvane was built without libsoxr, so --convert converts no rate";
  }
  return {};
}

// The copy of a FIRST whose width the mix does not take: 16-bit, in its
// own rate and channels, since FIRST is never resampled.
PlainCopy FirstCopy(const WaveFileHeader& first, const platform::Argument& firstName) {
  return PlainCopyOf(firstName, &first, nullptr);
}

// SECOND's format beside FIRST's, and the ways to mix them: --convert when it
// can, and the copy that sox writes in FIRST's format. A FIRST whose width
// is not mixed is copied to 16-bit first, and SECOND to that copy's format.
std::string MismatchText(const MixJob& job, const JobNames& names, Words words) {
  const WaveFileHeader& from = job.second().header;
  const WaveFileHeader& to = job.first().header;
  const std::string& firstName = names.first.text;
  const std::string& secondName = names.second.text;
  std::string text = secondName + " is " + FormatText(from) + ", " + firstName + " is " + FormatText(to);
  text += NotDecodedText(job.firstNotDecoded());
  if (job.secondNotDecoded()) {
    text += NotDecodedText(job.secondNotDecoded());
  } else if (const auto refused = job.conversionRefusal()) {
    text += ", and " + WhyNotConverted(*refused, from, to);
  }
  const std::string widthNotMixed = ", and " + std::to_string(to.bitsPerSample) + "-bit samples are not mixed" +
                                    (ConvertWouldDecode(job, job.first(), words) ? ", but --convert decodes them" : "");
  if (words == Words::Plain) return text + (mix::MixesWidth(to.bitsPerSample) ? "" : widthNotMixed);
  if (from.samplesPerSecond == 0 || to.samplesPerSecond == 0) return text;  // no tool reads a rate of 0 right
  if (!mix::MixesWidth(to.bitsPerSample)) {
    const WaveFileHeader mixed = MixedFormatOf(to);
    text += widthNotMixed + "; " + FirstCopy(to, names.first).command + " writes a 16-bit copy of " + firstName;
    if (mix::SameFormat(from, mixed)) return text + " that mixes with " + secondName;
    return text + ", and " + PlainCopyOf(names.second, &from, &mixed).command + " a copy of " + secondName +
           " in that copy's format";
  }
  const std::string copy = PlainCopyOf(names.second, &from, &to).command;
  if (job.conversionRefusal()) return text + "; " + copy + " writes a copy in " + firstName + "'s format";
  // A width --convert does not convert, it decodes to 16 bits first.
  WaveFileHeader decoded = from;
  if (ConvertWouldDecode(job, job.second(), words)) decoded.bitsPerSample = 16;
  if (!ConversionRefusalFor(decoded, to)) {
    return text + "; --convert brings it to " + firstName + "'s format for the mix, or " + copy +
           " writes a copy in that format";
  }
  return text + "; " + copy + " writes a copy in " + firstName + "'s format";
}

// Two inputs of one format in a width the mix does not take: their 16-bit
// copies, one command when both are the same file.
std::string WidthNotMixedText(const MixJob& job, const JobNames& names, Words words) {
  const std::string notMixed = std::to_string(job.first().header.bitsPerSample) + "-bit samples are not mixed";
  if (words == Words::Plain) return notMixed;
  const std::string offer = ConvertWouldDecode(job, job.first(), words) ? ", but --convert decodes them" : "";
  const std::string first = FirstCopy(job.first().header, names.first).command;
  const std::string second = PlainCopyOf(names.second, &job.second().header, nullptr).command;
  const std::string start = notMixed + offer + "; ";
  if (first == second) return start + first + " writes a 16-bit copy that is";
  return start + first + " and " + second + " write 16-bit copies that are";
}

// Why SECOND gave nothing, with the copy that mixes with FIRST: in FIRST's
// format, or in that of FIRST's 16-bit copy when FIRST's width is not mixed.
std::string SecondProblemText(const MixJob& job, Problem problem, const JobNames& names, Words words) {
  const std::string& firstName = names.first.text;
  if (!job.FirstLoaded()) {
    const std::string text = LoadProblemText(problem, job.second(), names.second, words);
    // One file given twice: its way out was told with FIRST's problem.
    const auto& why = job.second().RefusedBecause();
    if (why && text == LoadProblemText(Problem::FirstNotPcmWave, job.first(), names.first, words)) {
      return names.second.text + " is not a PCM WAVE file: " + WhyRefused(*why);
    }
    return text;
  }
  const WaveFileHeader& first = job.first().header;
  if (mix::MixesWidth(first.bitsPerSample)) {
    return LoadProblemText(problem, job.second(), names.second, words, &first, firstName);
  }
  const WaveFileHeader mixed = MixedFormatOf(first);
  const PlainCopy firstCopy = FirstCopy(first, names.first);
  std::string text = LoadProblemText(problem, job.second(), names.second, words, &mixed, firstCopy.name);
  if (words == Words::Plain) return text;
  if (problem != Problem::SecondNotPcmWave || job.second().RefusedBecause() == std::nullopt) return text;
  return text + "; " + firstCopy.command + " writes that 16-bit copy of " + firstName + ", since " +
         std::to_string(first.bitsPerSample) + "-bit samples are not mixed";
}

}  // namespace

std::string LoadProblemText(Problem problem, const CWaveSound& sound, const platform::Argument& name, Words words,
                            const WaveFileHeader* target, const std::string& targetName) {
  switch (problem) {
    case Problem::FirstCannotOpen:
    case Problem::SecondCannotOpen:
      return "cannot open " + name.text + SystemWords(sound.OpenError());
    case Problem::FirstCannotRead:
    case Problem::SecondCannotRead:
      return "cannot read " + name.text + SystemWords(sound.ReadError());
    default:
      return name.text + " is not a PCM WAVE file" + WhyNotPcmWave(sound, name, words, target, targetName);
  }
}

std::optional<std::string> NeverMixedText(const CWaveSound& second, const platform::Argument& name, Words words) {
  const int bits = second.header.bitsPerSample;
  if (mix::MixesWidth(bits)) return std::nullopt;
  // A FIRST of that width passes through unmixed: no pair mixes it as it is.
  const std::string text = name.text + " is " + std::to_string(bits) + "-bit, and " + std::to_string(bits) +
                           "-bit samples are not mixed";
  if (words == Words::Plain) return text;
  return text + "; --convert decodes them for the mix, or " + PlainCopyOf(name, &second.header, nullptr).command +
         " writes a 16-bit copy that mixes";
}

namespace {

// Why the controls left nothing to mix.
std::string NotPlacedText(Problem problem, const MixDone& done, const JobNames& names) {
  const auto db = [](double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f dB", value);
    return std::string(text);
  };
  const std::string snr = done.snrAsked ? db(*done.snrAsked) : std::string();
  switch (problem) {
    case Problem::FirstSilent:
      return names.first.text + " is silent where " + names.second.text + " is mixed: no gain gives an SNR of " + snr;
    case Problem::SecondSilent:
      return names.second.text + " is silent where it is mixed: no gain gives an SNR of " + snr;
    case Problem::SnrOutOfReach:
      return "an SNR of " + snr + " needs a gain of " + db(done.gainDb) + " on " + names.second.text +
             ", outside -120 to 60 dB";
    case Problem::AtPastFirstEnd:
      return "at " + done.atText + " s is at or past the end of " + names.first.text +
             ": nothing of " + names.second.text + " is mixed";
    default:
      if (done.offsetText.empty()) return names.second.text + " has no whole frame: nothing of it is mixed";
      return "offset " + done.offsetText + " s is at or past the end of " + names.second.text +
             ": nothing of it is mixed";
  }
}

}  // namespace

std::string CannotPassOnText(const std::string& name) {
  return "cannot open " + name + ": not a name this system can pass on";
}

std::vector<std::string> JobMessages(const MixJob& job, const JobNames& names, Words words, std::size_t from) {
  std::vector<std::string> messages;
  const std::string& firstName = names.first.text;
  // Every problem after which FIRST still goes out ends by saying so.
  const std::string unmixed = names.skipped ? "; nothing is written for it"
                                            : "; " + firstName + " is " + (names.output.empty() ? "played" : "written") +
                                                  " unmixed";
  for (std::size_t index = from; index < job.problems().size(); ++index) {
    const Problem problem = job.problems()[index];
    switch (problem) {
      case Problem::FirstCannotOpen:
      case Problem::FirstCannotRead:
        messages.push_back(LoadProblemText(problem, job.first(), names.first, words));
        break;
      case Problem::FirstNotPcmWave:
        messages.push_back(LoadProblemText(problem, job.first(), names.first, words) +
                           NotDecodedText(job.firstNotDecoded()) + ConvertOffer(job, job.first(), words));
        break;
      case Problem::SecondCannotOpen:
      case Problem::SecondCannotRead:
        messages.push_back(SecondProblemText(job, problem, names, words) + unmixed);
        break;
      case Problem::SecondNotPcmWave:
        messages.push_back(SecondProblemText(job, problem, names, words) + NotDecodedText(job.secondNotDecoded()) +
                           (job.FirstLoaded() ? ConvertOffer(job, job.second(), words) : "") + unmixed);
        break;
      case Problem::FormatsDiffer:
      case Problem::SecondNotConverted:
        messages.push_back(MismatchText(job, names, words) + unmixed);
        break;
      case Problem::WidthNotMixed:
        messages.push_back(WidthNotMixedText(job, names, words) + NotDecodedText(job.firstNotDecoded()) + unmixed);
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
      case Problem::FirstSilent:
      case Problem::SecondSilent:
      case Problem::SnrOutOfReach:
      case Problem::AtPastFirstEnd:
      case Problem::OffsetPastSecondEnd:
        messages.push_back(NotPlacedText(problem, job.done(), names) + unmixed);
        break;
    }
  }
  return messages;
}

}  // namespace corvane
