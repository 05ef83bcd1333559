// Load: the chunk scan and the format checks. Every number in the file is
// checked against the bytes the file really holds before it is used.
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>

#include "sound/load_observer.h"
#include "sound/wave_format.h"
#include "sound/wave_sound.h"

namespace {

using corvane::ChunkSeen;
using corvane::Ds64Sizes;
using corvane::FormatExtension;
using corvane::LoadObserver;
using corvane::ReaderAction;
using corvane::Refusal;
using corvane::RefusalReason;
using corvane::platform::BytesLeft;
using corvane::platform::OpenFile;

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

struct ChunkHeader {
  char id[4];
  std::uint32_t size;
};
static_assert(sizeof(ChunkHeader) == corvane::kChunkHeaderBytes);

// An RF64 file's size fields hold this where the ds64 chunk holds the size.
constexpr std::uint32_t kSizeInDs64 = 0xFFFFFFFF;
// riffSize, dataSize and sampleCount, each 64-bit; a table may follow.
constexpr std::size_t kDs64Bytes = 24;

// Reads strictly forward and knows how far it has come.
class ForwardReader {
 public:
  explicit ForwardReader(std::FILE* file) : file_(file) {}

  std::FILE* file() const { return file_; }
  std::uint64_t offset() const { return offset_; }

  // The errno of the first read that failed, or 0: a short read is the end
  // of the file only when the stream reports no error.
  int error() const { return error_; }

  std::size_t Read(void* target, std::size_t count) {
    errno = 0;
    const std::size_t got = std::fread(target, 1, count, file_);
    offset_ += got;
    if (got < count && error_ == 0 && std::ferror(file_)) error_ = errno != 0 ? errno : EIO;
    return got;
  }

  bool ReadExact(void* target, std::size_t count) { return Read(target, count) == count; }

  // Discards `count` bytes in bounded pieces; false at the end of the file.
  bool Skip(std::uint64_t count) {
    char scratch[4096];
    while (count > 0) {
      const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(count, sizeof scratch));
      if (!ReadExact(scratch, piece)) return false;
      count -= piece;
    }
    return true;
  }

 private:
  std::FILE* file_;
  std::uint64_t offset_ = 0;
  int error_ = 0;
};

// Where the file's size is unknown (a pipe), the block grows in pieces this
// large at least, and never by more than it already holds, so memory stays
// bounded by what was really read.
constexpr std::uint64_t kMinimumPiece = 1 << 20;

enum class Appended { All, Stopped, TooLong };

// Appends up to `size` bytes of a data chunk body to the sound's samples.
// Stopped when the scan cannot go on: the file ended, the chunk did not fit
// in the block, or the heap said no; the bytes loaded so far stay valid.
// TooLong, for a body sized by ds64, when the file holds more of it than
// the block can take (`held` says how much): judged before a byte is read
// where the file's size is known, at the block's end on a pipe.
Appended AppendSamples(CWaveSound& sound, ForwardReader& reader, std::uint64_t size, bool sizedByDs64,
                       std::uint64_t& held) {
  const std::optional<std::uint64_t> left = BytesLeft(reader.file());
  const std::uint64_t room = corvane::kMostSampleBytes - sound.sampleBytes;
  held = std::min<std::uint64_t>(size, left.value_or(size));
  if (sizedByDs64 && left && held > room) return Appended::TooLong;
  std::uint64_t wanted = std::min(held, room);
  const bool clamped = wanted < size;

  while (wanted > 0) {
    const std::uint64_t piece =
        left ? wanted : std::min(wanted, std::max<std::uint64_t>(kMinimumPiece, sound.sampleBytes));
    const std::uint64_t grown = sound.sampleBytes + piece;
    if (grown > std::numeric_limits<std::size_t>::max()) return Appended::Stopped;
    const auto bytes = static_cast<std::size_t>(grown);
    auto* block = static_cast<std::uint8_t*>(std::realloc(sound.samples, bytes));
    if (block == nullptr) return Appended::Stopped;
    sound.samples = block;
    const std::size_t got = reader.Read(block + sound.sampleBytes, static_cast<std::size_t>(piece));
    sound.sampleBytes += static_cast<std::uint32_t>(got);
    if (got < piece) return Appended::Stopped;
    wanted -= piece;
  }
  std::uint8_t beyond;
  if (sizedByDs64 && !left && room < size && reader.Read(&beyond, 1) == 1) return Appended::TooLong;
  return clamped ? Appended::Stopped : Appended::All;
}

bool IsChunk(const ChunkHeader& chunk, const char (&id)[5]) { return std::memcmp(chunk.id, id, 4) == 0; }
// The fourth byte of the format chunk's id is not compared, as it never was.
bool IsFormatChunk(const ChunkHeader& chunk) { return std::memcmp(chunk.id, "fmt", 3) == 0; }

ChunkSeen Seen(const char (&id)[4], std::uint64_t offset, std::uint32_t declaredSize, std::uint64_t size) {
  ChunkSeen chunk{{}, offset, declaredSize, 0, size};
  std::memcpy(chunk.id, id, 4);
  return chunk;
}

// The end of the file is the end of what is known: a pipe's size is not.
std::uint64_t KnownLength(const ForwardReader& reader) {
  return reader.offset() + BytesLeft(reader.file()).value_or(0);
}

bool AtEndOfFile(const ForwardReader& reader) {
  return std::feof(reader.file()) || BytesLeft(reader.file()) == std::uint64_t{0};
}

// One reading of one file: the scan for the format chunk, then for the data
// chunks, with what the observer (when there is one) is told on the way.
// None of the telling is worked out when no one listens.
class Scan {
 public:
  Scan(CWaveSound& sound, ForwardReader& reader, LoadObserver* observer)
      : sound_(sound), reader_(reader), observer_(observer) {}

  // Nothing when the file passed the format checks.
  std::optional<RefusalReason> Run();

 private:
  std::optional<RefusalReason> ReadRiffHeader();
  std::optional<RefusalReason> ReadFormat(const ChunkHeader& chunk, std::uint64_t start, bool& more);
  // False when the scan ends here.
  bool ReadDs64(const ChunkHeader& chunk, std::uint64_t start);
  // False when the scan ends here.
  bool SkipBody(const ChunkHeader& chunk, std::uint64_t start);
  std::optional<RefusalReason> TakeData(const ChunkHeader& chunk, std::uint64_t start, bool& more);
  void TellBody(const ChunkSeen& chunk, std::uint64_t bodyStart, std::optional<ReaderAction> first = {});
  void TellRiff();
  std::optional<RefusalReason> Refuse(RefusalReason why);

  // The RIFF extent (8 bytes past the RIFF size), 64-bit so it cannot wrap.
  std::uint64_t End() const {
    if (ds64_ && sound_.header.riffSize == kSizeInDs64) {
      return std::min(ds64_->riffSize, std::numeric_limits<std::uint64_t>::max() - 8) + corvane::kChunkHeaderBytes;
    }
    return std::uint64_t{sound_.header.riffSize} + corvane::kChunkHeaderBytes;
  }

  CWaveSound& sound_;
  ForwardReader& reader_;
  LoadObserver* observer_;
  std::optional<Ds64Sizes> ds64_;
  bool formatRead_ = false;
};

std::optional<RefusalReason> Scan::Refuse(RefusalReason why) {
  // A file cut short by a read error (a folder, a failing disk) is no
  // verdict on its format: the read error is told instead.
  if (reader_.error() != 0) return why;
  if (observer_ != nullptr) observer_->Refused(why, sound_.header);
  return why;
}

std::optional<RefusalReason> Scan::ReadRiffHeader() {
  const std::size_t got = reader_.Read(&sound_.header, corvane::kRiffHeaderBytes);
  if (got == 0) return Refuse({Refusal::Empty});
  if (got < corvane::kRiffHeaderBytes || std::memcmp(sound_.header.formType, "WAVE", 4) != 0) {
    return Refuse({Refusal::NotRiffWave});
  }
  return std::nullopt;
}

std::optional<RefusalReason> Scan::Run() {
  if (auto refused = ReadRiffHeader()) return refused;
  ChunkHeader chunk;
  // Each turn reads at least a chunk header, so no file makes the loop spin.
  while (reader_.ReadExact(&chunk, sizeof chunk)) {
    const std::uint64_t start = reader_.offset() - sizeof chunk;
    // The RIFF size bounds where samples are looked for; a format chunk
    // past a RIFF size too small for it is still the format.
    if (formatRead_ && reader_.offset() >= End()) {
      if (observer_ != nullptr) {
        observer_->Acted(ReaderAction::PastRiffExtentIgnored, Seen(chunk.id, start, chunk.size, chunk.size));
      }
      break;
    }
    if (!formatRead_ && IsFormatChunk(chunk)) {
      bool more = false;
      if (auto refused = ReadFormat(chunk, start, more)) return refused;
      if (!more) break;  // the file ends inside the format chunk's extension
      continue;
    }
    if (IsChunk(chunk, "data")) {
      if (!formatRead_) {
        RefusalReason why{Refusal::NoFormat};
        std::memcpy(why.metId, chunk.id, 4);
        why.metOffset = start;
        return Refuse(why);
      }
      bool more = false;
      if (auto refused = TakeData(chunk, start, more)) return refused;
      if (!more) break;
      continue;
    }
    if (!ds64_ && IsChunk(chunk, "ds64") && corvane::IsRiff64(sound_.header.riffId)) {
      if (!ReadDs64(chunk, start)) break;
      continue;
    }
    if (!SkipBody(chunk, start)) break;
  }
  if (!formatRead_) return Refuse({Refusal::NoFormat});
  if (observer_ != nullptr && reader_.error() == 0) TellRiff();
  return std::nullopt;
}

// The header takes the format chunk's id, size and first 16 bytes, and
// passes the format checks only when the file does: the writer and the job
// judge a sound by its header.
std::optional<RefusalReason> Scan::ReadFormat(const ChunkHeader& chunk, std::uint64_t start, bool& more) {
  WaveFileHeader& header = sound_.header;
  std::memcpy(header.formatId, chunk.id, 4);
  header.formatSize = chunk.size;
  const std::uint64_t bodyStart = reader_.offset();
  if (!reader_.ReadExact(&header.formatTag, corvane::kFormatBytes)) {
    // A file cut inside its format chunk has no format, whatever its first
    // bytes say.
    std::memset(header.formatId, 0, corvane::kFormatEndOffset - corvane::kRiffHeaderBytes);
    return Refuse({Refusal::CutInsideFormat});
  }
  // Format chunks longer than 16 bytes (18 and 40 are common) are passed
  // whole, so the next chunk is met where it really starts; the extension
  // of an extensible format is kept on the way.
  const std::uint64_t past16 = chunk.size > corvane::kFormatBytes ? chunk.size - corvane::kFormatBytes : 0;
  FormatExtension extension{};
  const std::size_t extensionRead =
      reader_.Read(&extension, static_cast<std::size_t>(std::min<std::uint64_t>(past16, sizeof extension)));
  const bool passed = extensionRead == std::min<std::uint64_t>(past16, sizeof extension) &&
                      reader_.Skip(past16 - extensionRead + (past16 > 0 ? chunk.size & 1 : 0));

  const auto tag = static_cast<std::uint16_t>(header.formatTag);
  const bool extensible = tag == corvane::kFormatExtensible;
  const bool hasSubFormat = extensible && extensionRead == sizeof extension;
  if (observer_ != nullptr) {
    observer_->FormatRead(header);
    if (hasSubFormat) observer_->ExtensionRead(extension);
  }
  RefusalReason why{};
  why.formatTag = tag;
  if (extensible && !hasSubFormat) {
    why.why = Refusal::NoSubFormat;
    return Refuse(why);
  }
  if (hasSubFormat && !extension.subFormat.IsPcm()) {
    why.why = Refusal::SubFormatNotPcm;
    why.subFormat = extension.subFormat;
    return Refuse(why);
  }
  if (!extensible && tag != WAVE_FORMAT_PCM) {
    why.why = Refusal::NotPcm;
    return Refuse(why);
  }
  // Extensible PCM is PCM in containers of bitsPerSample, whatever fewer
  // bits are valid in them: the samples are the container's.
  if (extensible) header.formatTag = WAVE_FORMAT_PCM;

  formatRead_ = true;
  more = passed;
  if (observer_ == nullptr) return std::nullopt;
  const ChunkSeen seen = Seen(chunk.id, start, chunk.size, chunk.size);
  if (chunk.size > corvane::kFormatBytes) {
    // The extension of an extensible format is read, not skipped.
    TellBody(seen, bodyStart, extensible ? ReaderAction::ExtensiblePcmAsPcm : ReaderAction::LongFormatSkipped);
  } else {
    ChunkSeen whole = seen;
    whole.presentSize = chunk.size;
    observer_->ChunkRead(whole);
    if (chunk.size < corvane::kFormatBytes) observer_->Acted(ReaderAction::ShortFormatReadAs16, whole);
  }
  return std::nullopt;
}

bool Scan::ReadDs64(const ChunkHeader& chunk, std::uint64_t start) {
  const std::uint64_t bodyStart = reader_.offset();
  const std::uint64_t size = chunk.size;
  const auto kept = static_cast<std::size_t>(std::min<std::uint64_t>(size, kDs64Bytes));
  Ds64Sizes sizes{};
  const bool passed = reader_.ReadExact(&sizes, kept) && reader_.Skip(size - kept + (size & 1));
  // A ds64 chunk too short for its three sizes is passed over like any other.
  if (passed && kept == kDs64Bytes) ds64_ = sizes;
  if (observer_ != nullptr) {
    if (ds64_) observer_->Ds64Read(sizes);
    TellBody(Seen(chunk.id, start, chunk.size, chunk.size), bodyStart);
  }
  return passed;
}

bool Scan::SkipBody(const ChunkHeader& chunk, std::uint64_t start) {
  const std::uint64_t bodyStart = reader_.offset();
  const bool passed = reader_.Skip(std::uint64_t{chunk.size} + (chunk.size & 1));  // RIFF bodies are padded to an even length
  if (observer_ != nullptr) {
    const ChunkSeen seen = Seen(chunk.id, start, chunk.size, chunk.size);
    TellBody(seen, bodyStart, formatRead_ ? std::nullopt : std::optional(ReaderAction::SkippedBeforeFormat));
  }
  return passed;
}

std::optional<RefusalReason> Scan::TakeData(const ChunkHeader& chunk, std::uint64_t start, bool& more) {
  const bool sizedByDs64 = ds64_ && chunk.size == kSizeInDs64;
  const std::uint64_t size = sizedByDs64 ? ds64_->dataSize : chunk.size;
  const std::uint64_t bodyStart = reader_.offset();
  std::uint64_t held = 0;
  const Appended appended = AppendSamples(sound_, reader_, size, sizedByDs64, held);
  if (appended == Appended::TooLong) {
    RefusalReason why{Refusal::TooLongForABlock};
    why.dataBytes = held;
    return Refuse(why);
  }
  more = appended == Appended::All && reader_.Skip(size & 1);
  if (observer_ != nullptr) {
    TellBody(Seen(chunk.id, start, chunk.size, size), bodyStart,
             sizedByDs64 ? std::optional(ReaderAction::SizeFromDs64) : std::nullopt);
  }
  return std::nullopt;
}

// Tells what became of a body that starts at `bodyStart` and of its pad
// byte, from how far the reader got past them; `first` is what the reader
// did about the chunk before that.
void Scan::TellBody(const ChunkSeen& seen, std::uint64_t bodyStart, std::optional<ReaderAction> first) {
  ChunkSeen chunk = seen;
  const std::uint64_t passed = reader_.offset() - bodyStart;
  chunk.presentSize = std::min(passed, chunk.size);
  observer_->ChunkRead(chunk);
  if (first) observer_->Acted(*first, chunk);
  if (chunk.presentSize < chunk.size) {
    if (AtEndOfFile(reader_)) observer_->Acted(ReaderAction::ClampedToFile, chunk);
  } else if (chunk.size & 1) {
    observer_->Acted(passed > chunk.size ? ReaderAction::PadByteHonoured : ReaderAction::PadByteMissing, chunk);
  }
}

void Scan::TellRiff() {
  const WaveFileHeader& header = sound_.header;
  const std::uint64_t length = KnownLength(reader_);
  const bool sizedByDs64 = ds64_ && header.riffSize == kSizeInDs64;
  ChunkSeen riff = Seen(header.riffId, 0, header.riffSize, sizedByDs64 ? ds64_->riffSize : header.riffSize);
  riff.presentSize = length - corvane::kChunkHeaderBytes;
  observer_->ChunkRead(riff);
  if (sizedByDs64) observer_->Acted(ReaderAction::SizeFromDs64, riff);
  if (riff.size == length && AtEndOfFile(reader_)) observer_->Acted(ReaderAction::RiffSizeCountsWholeFile, riff);
}

}  // namespace

bool CWaveSound::Read(const PathChar* path, LoadObserver* observer) {
  Close();
  // Nothing of an earlier load stays, not even when this file cannot be opened.
  header = {};
  openError = 0;
  readError = 0;
  refusal_.reset();
  errno = 0;
  const File file(OpenFile(path, "rb"));
  if (!file) {
    openError = errno != 0 ? errno : EINVAL;  // EINVAL: a name the system cannot be given
    refusal_ = RefusalReason{Refusal::CannotOpen};
    if (observer != nullptr) observer->Refused(*refusal_, header);
    return false;
  }
  ForwardReader reader(file.get());
  refusal_ = Scan(*this, reader, observer).Run();
  if (reader.error() != 0) {
    // A file that could not be read is no file at all: a part of it would
    // be taken for the whole.
    Close();
    header = {};
    readError = reader.error();
    refusal_ = RefusalReason{Refusal::ReadError};
    if (observer != nullptr) observer->Refused(*refusal_, header);
    return false;
  }
  if (refusal_) {
    // Nothing of a refused file is kept: its samples would be mixed or
    // written as if it had passed.
    Close();
    if (corvane::PassesFormatChecks(header)) std::memset(header.formatId, 0, sizeof header - corvane::kRiffHeaderBytes);
  }
  return !refusal_;
}

int CWaveSound::Load(const PathChar* path) {
  if (!Read(path, nullptr)) return 0;
  return Open(header.channels, header.samplesPerSecond, header.bitsPerSample);
}
