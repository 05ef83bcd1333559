// corvane info FILE...: what the reader sees in each file, told from the
// reader's own scan, and why it refuses a file. Opens no audio output.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "messages/complain.h"
#include "cli/exit_status.h"
#include "report/format_text.h"
#include "report/refusal_text.h"
#include "report/way_out.h"
#include "sound/load_observer.h"
#include "sound/wave_format.h"
#include "sound/wave_stream.h"

namespace corvane::tool {
namespace {

// Everything one scan told, in the order it told it.
class ScanRecord final : public LoadObserver {
 public:
  struct Action {
    ReaderAction action;
    ChunkSeen chunk;
  };

  void FormatRead(const WaveFileHeader& header) override { format = header; }
  void ExtensionRead(const FormatExtension& read) override { extension = read; }
  void Ds64Read(const Ds64Sizes& sizes) override { ds64 = sizes; }
  void ChunkRead(const ChunkSeen& chunk) override { chunks.push_back(chunk); }
  void Acted(ReaderAction action, const ChunkSeen& chunk) override { actions.push_back({action, chunk}); }
  void Refused(const RefusalReason& why, const WaveFileHeader&) override { refusal = why; }

  std::optional<WaveFileHeader> format;
  std::optional<FormatExtension> extension;
  std::optional<Ds64Sizes> ds64;
  std::vector<ChunkSeen> chunks;
  std::vector<Action> actions;
  std::optional<RefusalReason> refusal;
};

void Field(const char* name, const std::string& value) { std::printf("%-12s: %s\n", name, value.c_str()); }

std::string Number(std::uint64_t value) { return std::to_string(value); }

std::string ByteCount(std::uint64_t count) { return Number(count) + (count == 1 ? " byte" : " bytes"); }

// Appended, not "`" + text: g++ 12 with _FORTIFY_SOURCE warns falsely about
// the insert that operator+ makes there.
std::string Quoted(const char (&id)[4]) {
  std::string text = "`";
  text += IdText(id);
  text += '`';
  return text;
}

std::string Where(const ChunkSeen& chunk) { return Quoted(chunk.id) + " chunk at " + Number(chunk.offset); }

// The system's reason, for a file that could not be opened or read.
std::string SystemReason(int error) { return error != 0 ? std::strerror(error) : "not a name this system can pass on"; }

std::string Duration(std::uint64_t sampleBytes, const WaveFileHeader& header) {
  const std::uint16_t frameBytes = BlockAlignment(header.channels, header.bitsPerSample);
  if (frameBytes == 0 || header.samplesPerSecond == 0 || header.channels <= 0 || header.bitsPerSample <= 0) {
    return "unknown: no whole frame or rate";
  }
  const std::uint64_t frames = sampleBytes / frameBytes;
  std::string duration = DurationText(frames, header.samplesPerSecond, 3) + " (" + Number(frames) + " frames";
  const std::uint64_t rest = sampleBytes % frameBytes;
  if (rest != 0) duration += ", and " + ByteCount(rest) + " of a frame more";
  return duration + ")";
}

void PrintFormat(const WaveFileHeader& header) {
  Field("Format tag", TagText(TagOf(header)));
  Field("Channels", Number(static_cast<std::uint16_t>(header.channels)));
  Field("Sample rate", Number(header.samplesPerSecond) + " Hz");
  Field("Bits", Number(static_cast<std::uint16_t>(header.bitsPerSample)));
  // What the file says; the device and the output are told the computed one.
  std::string alignment = Number(header.blockAlignment) + " (as stored)";
  const std::uint16_t computed = BlockAlignment(header.channels, header.bitsPerSample);
  if (computed != header.blockAlignment) alignment += "; channels and bits make " + Number(computed);
  Field("Block align", alignment);
  Field("Byte rate", Number(header.averageBytesPerSecond) + " (as stored)");
}

std::string Hex(std::uint32_t value) {
  char text[12];
  std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(value));
  return text;
}

// WAVE_FORMAT_EXTENSIBLE's extension: what the samples are and how many of
// a container's bits hold them.
void PrintExtension(const FormatExtension& extension) {
  const SubFormat& subFormat = extension.subFormat;
  Field("Sub-format", subFormat.IsStandard() ? TagText(subFormat.tag()) : "not one of the standard ones");
  Field("Valid bits", Number(extension.validBitsPerSample));
  Field("Channel mask", Hex(extension.channelMask));
}

void PrintDs64(const Ds64Sizes& sizes) {
  Field("ds64 sizes", "RIFF " + Number(sizes.riffSize) + ", data " + Number(sizes.dataSize) + ", " +
                          Number(sizes.sampleCount) + " frames");
}

std::string ChunkText(const ChunkSeen& chunk) {
  const std::string fromDs64 = chunk.size != chunk.declaredSize ? " (" + Number(chunk.size) + " in ds64)" : "";
  return IdText(chunk.id) + " at " + Number(chunk.offset) + ": " + ByteCount(chunk.declaredSize) + " declared" +
         fromDs64 + ", " + Number(chunk.presentSize) + " present";
}

std::string ActionText(const ScanRecord::Action& done, const WaveFileHeader& header) {
  const ChunkSeen& chunk = done.chunk;
  switch (done.action) {
    case ReaderAction::ShortFormatReadAs16:
      return "read the format chunk as 16 bytes; it declares " + Number(chunk.declaredSize);
    case ReaderAction::LongFormatSkipped:
      return "skipped the format chunk's " + ByteCount(chunk.declaredSize - 16) + " past the first 16";
    case ReaderAction::PadByteHonoured:
      return "skipped the pad byte after the odd-sized " + Where(chunk);
    case ReaderAction::PadByteMissing:
      return "found no pad byte after the odd-sized " + Where(chunk) + ": the file ends there";
    case ReaderAction::ClampedToFile:
      return "cut the " + Where(chunk) + " to the " + ByteCount(chunk.presentSize) + " the file holds; it declares " +
             Number(chunk.declaredSize);
    case ReaderAction::RiffSizeCountsWholeFile:
      return "met a RIFF size that counts the whole file (" + Number(chunk.declaredSize) + ", not " +
             Number(chunk.declaredSize - 8) + "), as older writers wrote it";
    case ReaderAction::PastRiffExtentIgnored:
      return "ignored the " + Where(chunk) + " and all after it: they lie past the RIFF size";
    case ReaderAction::SkippedBeforeFormat:
      return "skipped the " + Where(chunk) + " before the format chunk";
    case ReaderAction::SizeFromDs64:
      return "took the size of the " + Where(chunk) + " from the ds64 chunk: " + Number(chunk.size);
    case ReaderAction::ExtensiblePcmAsPcm:
      return "read WAVE_FORMAT_EXTENSIBLE with the PCM sub-format as plain PCM in " +
             Number(static_cast<std::uint16_t>(header.bitsPerSample)) + "-bit containers";
  }
  return {};
}

// Reads every sample byte as a load does, so that a read error is found
// where a load would find it, and keeps none: a window's memory whatever
// the file's length. How many there were.
std::uint64_t ReadThrough(WaveStream& stream) {
  std::vector<std::uint8_t> window(std::size_t{1} << 20);
  std::uint64_t total = 0;
  for (std::size_t got; (got = stream.Read(window.data(), window.size())) > 0;) total += got;
  return total;
}

// True when the file loads as PCM WAVE. A blank line goes before every
// description but the first.
bool Describe(const Argument& file, bool& described) {
  CWaveSound sound;
  ScanRecord scan;
  WaveStream stream(file.path->c_str(), &scan);
  const std::uint64_t sampleBytes = stream.refusal() ? 0 : ReadThrough(stream);
  const bool loaded = sound.TakeFormat(stream);
  const Refusal refusal = scan.refusal ? scan.refusal->why : Refusal::CannotOpen;
  if (scan.refusal && refusal == Refusal::CannotOpen) {
    Complain("cannot open " + file.text + ": " + SystemReason(sound.OpenError()));
    return false;
  }
  if (scan.refusal && refusal == Refusal::ReadError) {
    Complain("cannot read " + file.text + ": " + SystemReason(sound.ReadError()));
    return false;
  }

  if (described) std::putchar('\n');
  described = true;
  Field("File", file.text);
  if (scan.format) PrintFormat(*scan.format);
  if (scan.extension) PrintExtension(*scan.extension);
  if (scan.ds64) PrintDs64(*scan.ds64);
  if (loaded) {
    Field("Sample data", ByteCount(sampleBytes));
    Field("Duration", Duration(sampleBytes, sound.header));
    // The RIFF header is told last, once the file's length is known.
    std::stable_sort(scan.chunks.begin(), scan.chunks.end(),
                     [](const ChunkSeen& a, const ChunkSeen& b) { return a.offset < b.offset; });
    for (const ChunkSeen& chunk : scan.chunks) Field("Chunk", ChunkText(chunk));
    if (std::memcmp(sound.header.riffId, "RIFF", 4) != 0 && !IsRiff64(sound.header.riffId)) {
      Field("Reader", "did not check the first four bytes: `" + IdText(sound.header.riffId) + "`, not `RIFF`");
    }
    for (const ScanRecord::Action& done : scan.actions) Field("Reader", ActionText(done, sound.header));
  }

  if (!loaded) {
    // A refused sound keeps no format; the scan told it as it went.
    const WaveFileHeader& seen = scan.format ? *scan.format : sound.header;
    Field("Verdict", "refused: " + WhyRefused(*scan.refusal) + RefusalWayOut(*scan.refusal, seen, file));
  } else if (sound.header.bitsPerSample != 8 && sound.header.bitsPerSample != 16) {
    Field("Verdict", "loads, but is not mixed: the mix takes 8- or 16-bit samples; " +
                         PlainCopyCommand(file, nullptr) + " writes a 16-bit copy that is");
  } else {
    Field("Verdict", "loads as PCM WAVE");
  }
  return loaded;
}

}  // namespace

int RunInfo(const Invocation& invocation) {
  bool allLoaded = true;
  bool described = false;
  for (const Argument& file : invocation.files) allLoaded = Describe(file, described) && allLoaded;
  return allLoaded ? kDone : kFailed;
}

}  // namespace corvane::tool
