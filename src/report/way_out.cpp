#include "report/way_out.h"

#include <algorithm>
#include <cctype>
#include <string_view>

#include "mix/mixable.h"
#include "platform/shell_word.h"
#include "sound/wave_format.h"

namespace corvane {
namespace {

using platform::Argument;
using platform::ShellWord;

bool IsStandardInput(const Argument& name) { return name.stream == platform::StandardStream::Input; }

// `name`'s copy with `tag` after its base name, without the extension:
// noise/cafe.flac, "mono" -> noise/cafe-mono.wav. A device's folder takes
// no files, so the copy of /dev/stdin is stdin-mono.wav, here.
std::string CopyName(const Argument& argument, const std::string& tag) {
  if (IsStandardInput(argument)) return "standard-input-" + tag + ".wav";
  const std::string& name = argument.text;
  const std::size_t slash = name.find_last_of("/\\");
  const std::size_t baseStart = slash == std::string::npos ? 0 : slash + 1;
  const bool underDev = name.rfind("/dev/", 0) == 0;
  std::string base = name.substr(baseStart);
  if (const std::size_t dot = base.rfind('.'); dot != std::string::npos && dot > 0) base.resize(dot);
  return (underDev ? "" : name.substr(0, baseStart)) + base + "-" + tag + ".wav";
}

std::string RateTag(std::uint32_t rate) {
  if (rate < 1000) return std::to_string(rate) + "hz";
  return std::to_string(rate / 1000) + "k";
}

std::string ChannelsTag(int channels) {
  if (channels == 1) return "mono";
  if (channels == 2) return "stereo";
  return std::to_string(channels) + "ch";
}

// What a copy in `target` (16-bit in its own rate and channels when none)
// changes of `source`; every trait of the target when the source's format
// is not known, and "pcm" when only the encoding changes.
std::string CopyTag(const WaveFileHeader* source, const WaveFileHeader* target) {
  if (target == nullptr) return source != nullptr && source->bitsPerSample != 16 ? "16bit" : "pcm";
  std::string tag;
  const auto add = [&tag](const std::string& part) { tag += (tag.empty() ? "" : "-") + part; };
  if (source == nullptr || source->bitsPerSample != target->bitsPerSample) {
    add(std::to_string(target->bitsPerSample) + "bit");
  }
  if (source == nullptr || source->channels != target->channels) add(ChannelsTag(target->channels));
  if (source == nullptr || source->samplesPerSecond != target->samplesPerSecond) {
    add(RateTag(target->samplesPerSecond));
  }
  return tag.empty() ? "pcm" : tag;
}

// sox's words for the input: its type when the name does not tell it, and `-` for standard input.
std::string SoxInput(const Argument& name, const std::string& type) {
  const std::string typed = type.empty() ? "" : "-t " + type + " ";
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

// No sox type: PlainCopyOf then names ffmpeg.
constexpr FileType kForFfmpeg{"", ""};

}  // namespace

WaveFileHeader MixedFormatOf(const WaveFileHeader& first) {
  WaveFileHeader mixed = first;
  if (!mix::MixesWidth(first.bitsPerSample)) mixed.bitsPerSample = 16;
  return mixed;
}

PlainCopy PlainCopyOf(const Argument& name, const WaveFileHeader* source, const WaveFileHeader* target,
                      const std::optional<FileType>& type) {
  const std::string copy = CopyName(name, CopyTag(source, target));
  const std::string output = ShellWord(copy);
  if (type && *type->soxType == '\0') {
    const std::string input = IsStandardInput(name) ? "-" : ShellWord(name.text);
    if (target == nullptr) return {"ffmpeg -i " + input + " -c:a pcm_s16le " + output, copy};
    return {"ffmpeg -i " + input + " -ar " + std::to_string(target->samplesPerSecond) + " -ac " +
                std::to_string(target->channels) + " -c:a " + (target->bitsPerSample == 8 ? "pcm_u8 " : "pcm_s16le ") +
                output,
            copy};
  }
  const std::string input = SoxInput(name, type ? type->soxType : "");
  if (target == nullptr) return {"sox " + input + " -b 16 " + output, copy};
  return {"sox " + input + " -r " + std::to_string(target->samplesPerSecond) + " -c " +
              std::to_string(target->channels) + " -b " + std::to_string(target->bitsPerSample) + " " + output,
          copy};
}

std::string RefusalWayOut(const RefusalReason& why, const WaveFileHeader& header, const Argument& name,
                          const WaveFileHeader* target, const std::string& targetName) {
  const std::string copy = target != nullptr ? " writes a plain PCM copy in " + targetName + "'s format"
                                             : " writes a plain PCM copy";
  // The refused file's own format, where the reader got as far as it.
  const WaveFileHeader* source = why.why == Refusal::NotPcm || why.why == Refusal::SubFormatNotPcm ? &header : nullptr;
  switch (why.why) {
    case Refusal::NotRiffWave: {
      const std::optional<FileType> type = TypeShownBy(header);
      if (!type) return "";
      return std::string(", but looks like ") + type->name + "; " + PlainCopyOf(name, source, target, type).command +
             copy;
    }
    case Refusal::BigEndian:
      return "; " + PlainCopyOf(name, source, target).command + copy + ", little-endian";
    case Refusal::NotPcm:
      return "; " +
             PlainCopyOf(name, source, target,
                         SoxDecodes(why.formatTag) ? std::nullopt : std::optional<FileType>(kForFfmpeg))
                 .command +
             copy;
    case Refusal::SubFormatNotPcm: {
      const bool sox = why.subFormat.IsStandard() && SoxDecodes(why.subFormat.tag());
      return "; " +
             PlainCopyOf(name, source, target, sox ? std::nullopt : std::optional<FileType>(kForFfmpeg)).command +
             copy;
    }
    case Refusal::TooLongForABlock: {
      // From the refusal, not the header: a refused sound keeps no format.
      const std::uint64_t secondBytes = why.secondBytes;
      if (secondBytes == 0) return "";
      // sox's newfile and restart go on with a new file at each part's end.
      const std::string seconds = std::to_string(kMostSampleBytes / secondBytes);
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
