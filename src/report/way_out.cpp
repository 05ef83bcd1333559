/*
 * Builds the command line that a user can run to turn a refused file into one that loads.
 * RefusalWayOut decides from the refusal whether a conversion can help and which program decodes
 * the file, and PlainCopyCommand writes the command. An empty sox type is the signal for ffmpeg,
 * while no type at all means that sox can go by the file's name. File names pass through ShellWord
 * on their way into a command, and a new name that is added here should do the same.
 */
#include "report/way_out.h"

#include <algorithm>
#include <cctype>
#include <string_view>

#include "platform/shell_word.h"
#include "sound/wave_format.h"

namespace corvane {
namespace {

using platform::ShellWord;

using platform::Argument;

bool IsStandardInput(const Argument& name) { return name.stream == platform::StandardStream::Input; }

// The size test keeps the backward comparison inside `name`, and also leaves a file called just
// ".wav" its whole name. Only the name's letters are lowered, so VOICE.WAV matches but `suffix`
// must be given in lower case.
bool EndsWithWaveSuffix(const std::string& name, const std::string& suffix) {
  if (name.size() <= suffix.size()) return false;
  return std::equal(suffix.rbegin(), suffix.rend(), name.rbegin(),
                    [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
}

// `name` without its .wav or .wave, and `tag` after it: voice.wav, "44k" -> voice-44k.wav.
std::string CopyName(const Argument& name, const std::string& tag) {
  // A stream has no name to build on, so the copy gets a fixed one.
  if (IsStandardInput(name)) return "standard-input-" + tag + ".wav";
  std::string stem = name.text;
  for (const char* suffix : {".wav", ".wave"}) {
    if (EndsWithWaveSuffix(stem, suffix)) stem.resize(stem.size() - std::string(suffix).size());
  }
  return stem + "-" + tag + ".wav";
}

// sox's words for the input: its type when the name does not tell it, and `-` for standard input.
std::string SoxInput(const Argument& name, const std::string& type) {
  const std::string typed = type.empty() ? "" : "-t " + type + " ";
  // A stream has no suffix for sox to go by, so its type is given even when the caller has none.
  if (IsStandardInput(name)) return (type.empty() ? "-t wav " : typed) + "-";
  return typed + ShellWord(name.text);
}

// Format tags of WAVE files that sox decodes: floating-point, MS ADPCM,
// A-law, mu-law, IMA ADPCM and GSM 6.10. ffmpeg decodes the rest.
bool SoxDecodes(std::uint16_t tag) {
  for (const std::uint16_t decoded : {3, 2, 6, 7, 0x11, 0x31}) {
    if (tag == decoded) return true;
  }
  return false;
}

// No sox type: PlainCopyCommand then names ffmpeg.
constexpr FileType kForFfmpeg{"", ""};

// Whole kilohertz, rounded down: 44100 gives "44k", 22050 gives "22k" and 800 gives "800hz". The
// tag only tells copies apart by name; the command itself carries the exact rate.
std::string RateTag(std::uint32_t rate) {
  if (rate < 1000) return std::to_string(rate) + "hz";
  return std::to_string(rate / 1000) + "k";
}

}  // namespace

std::string PlainCopyCommand(const Argument& name, const WaveFileHeader* target,
                             const std::optional<FileType>& type) {
  const std::string copy = ShellWord(CopyName(name, target != nullptr ? RateTag(target->samplesPerSecond) : "pcm"));
  // An absent type is not an empty one: absent goes on to sox below, empty goes to ffmpeg.
  // `soxType` is read without a null check, so it must point to a string.
  if (type && *type->soxType == '\0') {
    const std::string input = IsStandardInput(name) ? "-" : ShellWord(name.text);
    if (target == nullptr) return "ffmpeg -i " + input + " -c:a pcm_s16le " + copy;
    // WAVE files hold 8-bit samples unsigned and wider ones signed, hence the two codecs.
    return "ffmpeg -i " + input + " -ar " + std::to_string(target->samplesPerSecond) + " -ac " +
           std::to_string(target->channels) + " -c:a " + (target->bitsPerSample == 8 ? "pcm_u8 " : "pcm_s16le ") + copy;
  }
  const std::string input = SoxInput(name, type ? type->soxType : "");
  if (target == nullptr) return "sox " + input + " -b 16 " + copy;
  return "sox " + input + " -r " + std::to_string(target->samplesPerSecond) + " -c " +
         std::to_string(target->channels) + " -b " + std::to_string(target->bitsPerSample) + " " + copy;
}

std::string RefusalWayOut(const RefusalReason& why, const WaveFileHeader& header, const Argument& name,
                          const WaveFileHeader* target, const std::string& targetName) {
  // Starts with a space because it follows the command directly.
  const std::string copy = target != nullptr ? " writes a plain PCM copy in " + targetName + "'s format"
                                             : " writes a plain PCM copy";
  switch (why.why) {
    case Refusal::NotRiffWave: {
      const std::optional<FileType> type = TypeShownBy(header);
      // With no known type there is no telling which program could read the file, so no command is
      // offered.
      if (!type) return "";
      return std::string(", but looks like ") + type->name + "; " + PlainCopyCommand(name, target, type) + copy;
    }
    case Refusal::NotPcm:
      return "; " + PlainCopyCommand(name, target, SoxDecodes(why.formatTag) ? std::nullopt
                                                                            : std::optional<FileType>(kForFfmpeg)) +
             copy;
    case Refusal::SubFormatNotPcm: {
      // The tag is looked up only for a standard GUID; in any other, the first two bytes are no
      // format tag, and a chance match would wrongly pick sox.
      const bool sox = why.subFormat.IsStandard() && SoxDecodes(why.subFormat.tag());
      return "; " + PlainCopyCommand(name, target, sox ? std::nullopt : std::optional<FileType>(kForFfmpeg)) + copy;
    }
    case Refusal::TooLongForABlock: {
      // Multiplied in 64 bits, since a high rate times a wide frame can pass 32 bits.
      const std::uint64_t secondBytes =
          std::uint64_t{header.samplesPerSecond} * BlockAlignment(header.channels, header.bitsPerSample);
      // A header with no channels or a rate of 0 gives 0 here, which must not reach the division
      // below. Rounding down keeps a part within one block: 44100 Hz stereo 16-bit is 176400 bytes
      // a second, so 4294967295 / 176400 gives parts of 24347 seconds.
      if (secondBytes == 0) return "";
      // sox's newfile and restart go on with a new file at each part's end.
      const std::string seconds = std::to_string(kMostSampleBytes / secondBytes);
      // The parts keep the file's own format, so `target` plays no role here.
      return "; sox " + SoxInput(name, "") + " " + ShellWord(CopyName(name, "part")) + " trim 0 " + seconds +
             " : newfile : restart writes it in parts that one block holds";
    }
    case Refusal::CannotOpen:
    case Refusal::ReadError:
    case Refusal::Empty:
    case Refusal::CutInsideFormat:
    case Refusal::NoFormat:
    case Refusal::NoSubFormat:
      break;  // nothing a tool can make whole
  }
  return "";
}

}  // namespace corvane
