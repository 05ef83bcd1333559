// Load: the header checks and the chunk scan. Every number in the file is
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
using corvane::LoadObserver;
using corvane::ReaderAction;
using corvane::Refusal;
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
static_assert(sizeof(ChunkHeader) == 8);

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

  // The file could not be read whole for want of memory: as a read error, so
  // none of it is kept and a mix is never cut short unannounced.
  void OutOfMemory() {
    if (error_ == 0) error_ = ENOMEM;
  }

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

// Appends up to `size` bytes of a data chunk body to the sound's samples.
// False when the scan cannot go on: the file ended, the chunk did not fit in
// 32 bits, or the heap said no (then the reader holds ENOMEM). The bytes
// loaded so far stay valid either way.
bool AppendSamples(CWaveSound& sound, ForwardReader& reader, std::uint32_t size) {
  const std::optional<std::uint64_t> left = BytesLeft(reader.file());
  const std::uint64_t room = std::numeric_limits<std::uint32_t>::max() - sound.sampleBytes;
  std::uint64_t wanted = std::min<std::uint64_t>({size, left.value_or(size), room});
  const bool clamped = wanted < size;

  while (wanted > 0) {
    const std::uint64_t piece =
        left ? wanted : std::min(wanted, std::max<std::uint64_t>(kMinimumPiece, sound.sampleBytes));
    const std::uint64_t grown = sound.sampleBytes + piece;
    if (grown > std::numeric_limits<std::size_t>::max()) return false;
    const auto bytes = static_cast<std::size_t>(grown);
    auto* block = static_cast<std::uint8_t*>(std::realloc(sound.samples, bytes));
    if (block == nullptr) {
      reader.OutOfMemory();
      return false;
    }
    sound.samples = block;
    const std::size_t got = reader.Read(block + sound.sampleBytes, static_cast<std::size_t>(piece));
    sound.sampleBytes += static_cast<std::uint32_t>(got);
    if (got < piece) return false;
    wanted -= piece;
  }
  return !clamped;
}

bool IsDataChunk(const ChunkHeader& chunk) { return std::memcmp(chunk.id, "data", 4) == 0; }

// What the observer hears; none of it is worked out when no one listens.

bool Refuse(LoadObserver* observer, Refusal why, const WaveFileHeader& header) {
  if (observer != nullptr) observer->Refused(why, header);
  return false;
}

// A header cut short by a read error (a folder, a failing disk) is no
// verdict on the file's format: the read error is told instead.
bool RefuseShortHeader(LoadObserver* observer, const ForwardReader& reader, Refusal why, const WaveFileHeader& header) {
  return reader.error() == 0 && Refuse(observer, why, header);
}

void TellFormat(LoadObserver& observer, const WaveFileHeader& header) {
  if (std::memcmp(header.formatId, "fmt", 3) != 0) {
    observer.Refused(Refusal::FormatNotFirst, header);
    return;
  }
  observer.FormatRead(header);
  if (header.formatTag != WAVE_FORMAT_PCM) observer.Refused(Refusal::NotPcm, header);
}

ChunkSeen Seen(const char (&id)[4], std::uint64_t offset, std::uint32_t declaredSize) {
  ChunkSeen chunk{{}, offset, declaredSize, 0};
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

// Tells what became of a body that starts at `bodyStart` and of its pad
// byte, from how far the reader got past them.
ChunkSeen TellBody(LoadObserver& observer, const ForwardReader& reader, ChunkSeen chunk, std::uint64_t bodyStart) {
  const std::uint64_t passed = reader.offset() - bodyStart;
  chunk.presentSize = std::min<std::uint64_t>(passed, chunk.declaredSize);
  observer.ChunkRead(chunk);
  if (chunk.presentSize < chunk.declaredSize) {
    if (AtEndOfFile(reader)) observer.Acted(ReaderAction::ClampedToFile, chunk);
  } else if (chunk.declaredSize & 1) {
    observer.Acted(passed > chunk.declaredSize ? ReaderAction::PadByteHonoured : ReaderAction::PadByteMissing,
                   chunk);
  }
  return chunk;
}

void TellFormatChunk(LoadObserver& observer, const ForwardReader& reader, const WaveFileHeader& header) {
  using corvane::kChunkHeaderBytes;
  using corvane::kRiffHeaderBytes;
  ChunkSeen chunk = Seen(header.formatId, kRiffHeaderBytes, header.formatSize);
  if (header.formatSize > 16) {
    const std::uint64_t bodyStart = kRiffHeaderBytes + kChunkHeaderBytes;
    observer.Acted(ReaderAction::LongFormatSkipped, TellBody(observer, reader, chunk, bodyStart));
    return;
  }
  chunk.presentSize = header.formatSize;
  observer.ChunkRead(chunk);
  if (header.formatSize < 16) observer.Acted(ReaderAction::ShortFormatReadAs16, chunk);
}

void TellRiff(LoadObserver& observer, const ForwardReader& reader, const WaveFileHeader& header) {
  const std::uint64_t length = KnownLength(reader);
  ChunkSeen riff = Seen(header.riffId, 0, header.riffSize);
  riff.presentSize = length - corvane::kChunkHeaderBytes;
  observer.ChunkRead(riff);
  if (header.riffSize == length && AtEndOfFile(reader)) observer.Acted(ReaderAction::RiffSizeCountsWholeFile, riff);
}

// The header, emptied by Load, takes the file's first bytes and passes the
// format checks only when the file did: the writer and the job judge a
// sound by its header.
bool ReadFormat(ForwardReader& reader, WaveFileHeader& header, LoadObserver* observer) {
  auto* bytes = reinterpret_cast<char*>(&header);
  using corvane::kFormatEndOffset;
  using corvane::kRiffHeaderBytes;
  if (!reader.ReadExact(bytes, kRiffHeaderBytes) || std::memcmp(header.formType, "WAVE", 4) != 0) {
    return RefuseShortHeader(observer, reader, Refusal::NotRiffWave, header);
  }
  if (!reader.ReadExact(bytes + kRiffHeaderBytes, kFormatEndOffset - kRiffHeaderBytes)) {
    // A file cut inside its format chunk has no format, whatever its first
    // bytes say.
    std::memset(bytes + kRiffHeaderBytes, 0, kFormatEndOffset - kRiffHeaderBytes);
    return RefuseShortHeader(observer, reader, Refusal::CutInsideFormat, header);
  }
  if (observer != nullptr) TellFormat(*observer, header);
  return corvane::PassesFormatChecks(header);
}

void ScanChunks(CWaveSound& sound, ForwardReader& reader, LoadObserver* observer) {
  // Format chunks longer than 16 bytes (18 and 40 are common) are skipped
  // whole, so the next chunk is met where it really starts.
  const std::uint32_t formatSize = sound.header.formatSize;
  const bool formatPassed = formatSize <= 16 || reader.Skip(std::uint64_t{formatSize} - 16 + (formatSize & 1));
  if (observer != nullptr) TellFormatChunk(*observer, reader, sound.header);
  if (!formatPassed) return;

  // The whole RIFF extent; 64 bits, so a size near 4 GiB cannot wrap.
  const std::uint64_t end = std::uint64_t{sound.header.riffSize} + corvane::kChunkHeaderBytes;
  ChunkHeader chunk;
  // Each turn reads at least a chunk header, so no file makes the loop spin.
  while (reader.ReadExact(&chunk, sizeof chunk)) {
    if (reader.offset() >= end) {
      if (observer != nullptr) {
        const std::uint64_t start = reader.offset() - sizeof chunk;
        observer->Acted(ReaderAction::PastRiffExtentIgnored, Seen(chunk.id, start, chunk.size));
      }
      return;
    }
    const std::uint64_t bodyStart = reader.offset();
    const std::uint32_t pad = chunk.size & 1;  // RIFF bodies are padded to an even length
    const bool more = IsDataChunk(chunk)
                          ? AppendSamples(sound, reader, chunk.size) && reader.Skip(pad)
                          : reader.Skip(std::uint64_t{chunk.size} + pad);
    if (observer != nullptr) {
      TellBody(*observer, reader, Seen(chunk.id, bodyStart - sizeof chunk, chunk.size), bodyStart);
    }
    if (!more) return;
  }
}

}  // namespace

bool CWaveSound::Read(const PathChar* path, LoadObserver* observer) {
  Close();
  // Nothing of an earlier load stays, not even when this file cannot be opened.
  header = {};
  openError = 0;
  readError = 0;
  errno = 0;
  const File file(OpenFile(path, "rb"));
  if (!file) {
    openError = errno != 0 ? errno : EINVAL;  // EINVAL: a name the system cannot be given
    return Refuse(observer, Refusal::CannotOpen, header);
  }
  ForwardReader reader(file.get());
  const bool isWave = ReadFormat(reader, header, observer);
  if (isWave) ScanChunks(*this, reader, observer);
  if (reader.error() != 0) {
    // A file that could not be read is no file at all: a part of it would
    // be taken for the whole.
    Close();
    header = {};
    readError = reader.error();
    return Refuse(observer, Refusal::ReadError, header);
  }
  if (isWave && observer != nullptr) TellRiff(*observer, reader, header);
  return isWave;
}

// No device: only a sound that is going to play opens one, once its mix is
// made, so a write waits on no sound server and starts no thread.
int CWaveSound::Load(const PathChar* path) { return Read(path, nullptr) ? 1 : 0; }
