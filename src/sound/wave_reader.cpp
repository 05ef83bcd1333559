// The chunk scan and the format checks, and Load on them. Every number in
// the file is checked against the bytes the file really holds before it is
// used.
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>

#include "platform/memory.h"
#include "sound/load_observer.h"
#include "sound/wave_format.h"
#include "sound/wave_sound.h"
#include "sound/wave_stream.h"

namespace corvane {
namespace {

struct ChunkHeader {
  char id[4];
  std::uint32_t size;
};
static_assert(sizeof(ChunkHeader) == kChunkHeaderBytes);

// An RF64 file's size fields hold this where the ds64 chunk holds the size.
constexpr std::uint32_t kSizeInDs64 = 0xFFFFFFFF;
// riffSize, dataSize and sampleCount, each 64-bit; a table may follow.
constexpr std::size_t kDs64Bytes = 24;

bool IsChunk(const ChunkHeader& chunk, const char (&id)[5]) { return std::memcmp(chunk.id, id, 4) == 0; }
// The fourth byte of the format chunk's id is not compared, as it never was.
bool IsFormatChunk(const ChunkHeader& chunk) { return std::memcmp(chunk.id, "fmt", 3) == 0; }

ChunkSeen Seen(const char (&id)[4], std::uint64_t offset, std::uint32_t declaredSize, std::uint64_t size) {
  ChunkSeen chunk{{}, offset, declaredSize, 0, size};
  std::memcpy(chunk.id, id, 4);
  return chunk;
}

}  // namespace

// The file's size is asked once: every later question is answered from how
// far the reader has come.
WaveStream::Reader::Reader(int descriptor)
    : descriptor_(descriptor), sizeAtOpen_(platform::RegularFileSize(descriptor)) {}

WaveStream::Reader::~Reader() { platform::CloseFile(descriptor_); }

std::optional<std::uint64_t> WaveStream::Reader::Left() const {
  // Past the size it gave (a file that grows, or says 0 as /proc does), a
  // file's size is known no more.
  if (!sizeAtOpen_ || offset_ > *sizeAtOpen_) return std::nullopt;
  return *sizeAtOpen_ - offset_;
}

std::size_t WaveStream::Reader::TakeBuffered(std::uint8_t* target, std::size_t count) {
  const std::size_t taken = std::min(count, bufferEnd_ - bufferStart_);
  if (target != nullptr) std::memcpy(target, buffer_.data() + bufferStart_, taken);
  bufferStart_ += taken;
  offset_ += taken;
  return taken;
}

std::size_t WaveStream::Reader::ReadFromFile(std::uint8_t* target, std::size_t count, bool once) {
  std::size_t got = 0;
  while (got < count && !endSeen_ && error_ == 0) {
    const std::ptrdiff_t piece = platform::ReadSome(descriptor_, target + got, count - got);
    if (piece < 0) {
      Fail(errno != 0 ? errno : EIO);
    } else if (piece == 0) {
      endSeen_ = true;
    } else {
      got += static_cast<std::size_t>(piece);
      if (once) break;
    }
  }
  return got;
}

std::size_t WaveStream::Reader::Read(void* target, std::size_t count) {
  auto* bytes = static_cast<std::uint8_t*>(target);
  std::size_t got = TakeBuffered(bytes, count);
  if (got == count) return got;
  if (count - got >= buffer_.size()) {
    const std::size_t direct = ReadFromFile(bytes + got, count - got, false);
    offset_ += direct;
    return got + direct;
  }
  while (got < count) {
    bufferStart_ = 0;
    bufferEnd_ = ReadFromFile(buffer_.data(), buffer_.size(), true);
    if (bufferEnd_ == 0) break;
    got += TakeBuffered(bytes + got, count - got);
  }
  return got;
}

std::uint64_t WaveStream::Reader::Pass(std::uint64_t count) {
  const auto buffered = static_cast<std::size_t>(std::min<std::uint64_t>(count, buffer_.size()));
  std::uint64_t passed = TakeBuffered(nullptr, buffered);
  if (const std::optional<std::uint64_t> left = Left()) {
    const std::uint64_t rest = std::min(count - passed, *left);
    if (rest > 0 && platform::SeekForward(descriptor_, rest)) {
      offset_ += rest;
      return passed + rest;
    }
  }
  char scratch[4096];
  while (passed < count) {
    const auto piece = static_cast<std::size_t>(std::min<std::uint64_t>(count - passed, sizeof scratch));
    const std::size_t got = Read(scratch, piece);
    passed += got;
    if (got < piece) break;
  }
  return passed;
}

std::uint64_t WaveStream::Reader::KnownLength() const { return offset_ + Left().value_or(0); }

bool WaveStream::Reader::AtEnd() const { return endSeen_ || Left() == std::uint64_t{0}; }

struct WaveStream::Chunk {
  ChunkHeader header;
  std::uint64_t start;  // the offset of its header
};

WaveStream::WaveStream(const PathChar* path, LoadObserver* observer) : observer_(observer) {
  errno = 0;
  const int descriptor = platform::OpenForReading(path);
  if (descriptor < 0) {
    openError_ = errno != 0 ? errno : EINVAL;  // EINVAL: a name the system cannot be given
    ended_ = true;
    refusal_ = RefusalReason{Refusal::CannotOpen};
    if (observer_ != nullptr) observer_->Refused(*refusal_, header_);
    return;
  }
  reader_.emplace(descriptor);
  const std::size_t got = reader_->Read(&header_, kRiffHeaderBytes);
  if (got == 0) {
    Refuse({Refusal::Empty});
    return;
  }
  if (got < kRiffHeaderBytes || std::memcmp(header_.formType, "WAVE", 4) != 0) {
    Refuse({Refusal::NotRiffWave});
    return;
  }
  // Every number in a RIFX file is big-endian: read as RIFF, its sizes and
  // its format would be nonsense taken for a file's word.
  if (std::memcmp(header_.riffId, "RIFX", 4) == 0) {
    Refuse({Refusal::BigEndian});
    return;
  }
  NextData();
}

WaveStream::~WaveStream() = default;

void WaveStream::Refuse(const RefusalReason& why) {
  ended_ = true;
  inData_ = false;
  // A file cut short by a read error (a folder, a failing disk) is no
  // verdict on its format: the read error is told instead.
  if (reader_->error() != 0) {
    Finish();
    return;
  }
  refusal_ = why;
  if (observer_ != nullptr) observer_->Refused(why, header_);
}

void WaveStream::Finish() {
  ended_ = true;
  inData_ = false;
  if (reader_->error() != 0) {
    // A file that could not be read is no file at all: a part of it would
    // be taken for the whole.
    readError_ = reader_->error();
    refusal_ = RefusalReason{Refusal::ReadError};
    if (observer_ != nullptr) observer_->Refused(*refusal_, header_);
    return;
  }
  if (!formatRead_) {
    Refuse({Refusal::NoFormat});
    return;
  }
  if (observer_ != nullptr) TellRiff();
}

void WaveStream::OutOfMemory() {
  if (ended_) return;
  reader_->Fail(ENOMEM);
  Finish();
}

// The RIFF extent (8 bytes past the RIFF size), 64-bit so it cannot wrap.
std::uint64_t WaveStream::End() const {
  if (ds64_ && header_.riffSize == kSizeInDs64) {
    return std::min(ds64_->riffSize, std::numeric_limits<std::uint64_t>::max() - 8) + kChunkHeaderBytes;
  }
  return std::uint64_t{header_.riffSize} + kChunkHeaderBytes;
}

// Scans on to the next data chunk's body: false once the scan has ended.
bool WaveStream::NextData() {
  Chunk chunk;
  // Each turn reads at least a chunk header, so no file makes the loop spin.
  while (reader_->ReadExact(&chunk.header, sizeof chunk.header)) {
    chunk.start = reader_->offset() - sizeof chunk.header;
    const ChunkHeader& id = chunk.header;
    // The RIFF size bounds where chunks are looked for, not how far a chunk
    // met inside it is read: writers that never came back to set the size
    // leave 36, an empty file's, before a whole data chunk. A format chunk
    // past a RIFF size too small for it is still the format.
    if (formatRead_ && chunk.start >= End()) {
      if (observer_ != nullptr) {
        observer_->Acted(ReaderAction::PastRiffExtentIgnored, Seen(id.id, chunk.start, id.size, id.size));
      }
      break;
    }
    if (!formatRead_ && IsFormatChunk(id)) {
      if (!TakeFormat(chunk)) return false;
      continue;
    }
    if (IsChunk(id, "data")) {
      if (!formatRead_) {
        RefusalReason why{Refusal::NoFormat};
        std::memcpy(why.metId, id.id, 4);
        why.metOffset = chunk.start;
        Refuse(why);
        return false;
      }
      if (!StartData(chunk)) return false;
      if (dataLeft_ > 0) return true;
      if (!EndData()) return false;  // an empty body: on to the next chunk
      continue;
    }
    const bool passed = !ds64_ && IsChunk(id, "ds64") && IsRiff64(header_.riffId) ? TakeDs64(chunk) : SkipBody(chunk);
    if (!passed) break;
  }
  Finish();
  return false;
}

// The header takes the format chunk's id, size and first 16 bytes, and
// passes the format checks only when the file does: the writer and the job
// judge a sound by its header. False when the scan ends here.
bool WaveStream::TakeFormat(const Chunk& chunk) {
  const ChunkHeader& id = chunk.header;
  std::memcpy(header_.formatId, id.id, 4);
  header_.formatSize = id.size;
  const std::uint64_t bodyStart = reader_->offset();
  if (!reader_->ReadExact(&header_.formatTag, kFormatBytes)) {
    // A file cut inside its format chunk has no format, whatever its first
    // bytes say.
    std::memset(header_.formatId, 0, kFormatEndOffset - kRiffHeaderBytes);
    Refuse({Refusal::CutInsideFormat});
    return false;
  }
  // Format chunks longer than 16 bytes (18 and 40 are common) are passed
  // whole, so the next chunk is met where it really starts; the extension
  // of an extensible format is kept on the way.
  const std::uint64_t past16 = id.size > kFormatBytes ? id.size - kFormatBytes : 0;
  FormatExtension extension{};
  const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(past16, sizeof extension));
  const std::size_t extensionRead = reader_->Read(&extension, wanted);
  const bool passed =
      extensionRead == wanted && reader_->Skip(past16 - extensionRead + (past16 > 0 ? id.size & 1 : 0));

  const auto tag = static_cast<std::uint16_t>(header_.formatTag);
  const bool extensible = tag == kFormatExtensible;
  const bool hasSubFormat = extensible && extensionRead == sizeof extension;
  if (observer_ != nullptr) {
    observer_->FormatRead(header_);
    if (hasSubFormat) observer_->ExtensionRead(extension);
  }
  RefusalReason why{};
  why.formatTag = tag;
  if (extensible && !hasSubFormat) {
    why.why = Refusal::NoSubFormat;
  } else if (hasSubFormat && !extension.subFormat.IsPcm()) {
    why.why = Refusal::SubFormatNotPcm;
    why.subFormat = extension.subFormat;
  } else if (!extensible && tag != WAVE_FORMAT_PCM) {
    why.why = Refusal::NotPcm;
  } else {
    why.why = Refusal::CannotOpen;  // none
  }
  if (why.why != Refusal::CannotOpen) {
    Refuse(why);
    return false;
  }
  // Extensible PCM is PCM in containers of bitsPerSample, whatever fewer
  // bits are valid in them: the samples are the container's.
  if (extensible) header_.formatTag = WAVE_FORMAT_PCM;
  formatRead_ = true;

  if (observer_ != nullptr) {
    const ChunkSeen seen = Seen(id.id, chunk.start, id.size, id.size);
    if (id.size > kFormatBytes) {
      // The extension of an extensible format is read, not skipped.
      TellBody(seen, bodyStart, extensible ? ReaderAction::ExtensiblePcmAsPcm : ReaderAction::LongFormatSkipped);
    } else {
      ChunkSeen whole = seen;
      whole.presentSize = id.size;
      observer_->ChunkRead(whole);
      if (id.size < kFormatBytes) observer_->Acted(ReaderAction::ShortFormatReadAs16, whole);
    }
  }
  if (!passed) Finish();  // the file ends inside the format chunk's extension
  return passed;
}

bool WaveStream::TakeDs64(const Chunk& chunk) {
  const std::uint64_t bodyStart = reader_->offset();
  const std::uint64_t size = chunk.header.size;
  const auto kept = static_cast<std::size_t>(std::min<std::uint64_t>(size, kDs64Bytes));
  Ds64Sizes sizes{};
  const bool passed = reader_->ReadExact(&sizes, kept) && reader_->Skip(size - kept + (size & 1));
  // A ds64 chunk too short for its three sizes is passed over like any other.
  if (passed && kept == kDs64Bytes) ds64_ = sizes;
  if (observer_ != nullptr) {
    if (ds64_) observer_->Ds64Read(sizes);
    TellBody(Seen(chunk.header.id, chunk.start, chunk.header.size, size), bodyStart);
  }
  return passed;
}

bool WaveStream::SkipBody(const Chunk& chunk) {
  const std::uint64_t bodyStart = reader_->offset();
  const std::uint32_t size = chunk.header.size;
  const bool passed = reader_->Skip(std::uint64_t{size} + (size & 1));  // RIFF bodies are padded to an even length
  if (observer_ != nullptr) {
    TellBody(Seen(chunk.header.id, chunk.start, size, size), bodyStart,
             formatRead_ ? std::nullopt : std::optional(ReaderAction::SkippedBeforeFormat));
  }
  return passed;
}

// The bytes taken from a data chunk are bounded by the file, where its size
// is known, and by what one block holds. A chunk sized by ds64 that the file
// holds more of than that is refused: judged before a byte is read where
// the file's size is known, at the block's end on a pipe.
bool WaveStream::StartData(const Chunk& chunk) {
  dataByDs64_ = ds64_ && chunk.header.size == kSizeInDs64;
  const std::uint64_t size = dataByDs64_ ? ds64_->dataSize : chunk.header.size;
  const std::optional<std::uint64_t> left = reader_->Left();
  const std::uint64_t room = kMostSampleBytes - delivered_;
  const std::uint64_t held = std::min(size, left.value_or(size));
  if (dataByDs64_ && left && held > room) {
    RefusalReason why{Refusal::TooLongForABlock};
    why.secondBytes = std::uint64_t{header_.samplesPerSecond} * BlockAlignment(header_.channels, header_.bitsPerSample);
    why.dataBytes = held;
    Refuse(why);
    return false;
  }
  data_ = Seen(chunk.header.id, chunk.start, chunk.header.size, size);
  dataBodyStart_ = reader_->offset();
  dataLeft_ = std::min(held, room);
  dataClamped_ = dataLeft_ < size;
  inData_ = true;
  return true;
}

// Past the body of the data chunk at hand and its pad byte: false when the
// scan ends with it.
bool WaveStream::EndData() {
  inData_ = false;
  const std::uint64_t size = data_.size;
  std::uint8_t beyond;
  if (dataByDs64_ && delivered_ == kMostSampleBytes && dataClamped_ &&
      !reader_->Left() && reader_->Read(&beyond, 1) == 1) {
    RefusalReason why{Refusal::TooLongForABlock};
    why.secondBytes = std::uint64_t{header_.samplesPerSecond} * BlockAlignment(header_.channels, header_.bitsPerSample);
    why.dataBytes = size;
    Refuse(why);
    return false;
  }
  const bool more = !dataClamped_ && reader_->Skip(size & 1);
  if (observer_ != nullptr) {
    TellBody(data_, dataBodyStart_, dataByDs64_ ? std::optional(ReaderAction::SizeFromDs64) : std::nullopt);
  }
  if (!more) Finish();
  return more;
}

std::optional<std::uint64_t> WaveStream::KnownChunkBytes() const {
  if (ended_) return 0;
  if (!reader_->Left()) return std::nullopt;
  return inData_ ? dataLeft_ : 0;
}

// Moves up to `count` sample bytes with `move(bytesWanted, bytesSoFar)`,
// which gives how many it moved, fewer only at the end of the file.
template <typename Move>
std::uint64_t WaveStream::Deliver(std::uint64_t count, Move move) {
  std::uint64_t total = 0;
  while (total < count && !ended_) {
    if (!inData_) break;
    if (dataLeft_ == 0) {
      if (EndData()) NextData();
      continue;
    }
    const std::uint64_t wanted = std::min(count - total, dataLeft_);
    const std::uint64_t got = move(wanted, total);
    total += got;
    delivered_ += got;
    dataLeft_ -= got;
    if (got < wanted) {
      dataClamped_ = true;  // the file ends inside the body
      EndData();
    }
  }
  // A body that ends just here: the scan goes on to the next one, so that
  // the stream stands at a sample byte, or has ended.
  if (inData_ && dataLeft_ == 0 && EndData()) NextData();
  return total;
}

std::size_t WaveStream::Read(void* target, std::size_t count) {
  auto* bytes = static_cast<std::uint8_t*>(target);
  return static_cast<std::size_t>(Deliver(count, [&](std::uint64_t wanted, std::uint64_t done) {
    return reader_->Read(bytes + done, static_cast<std::size_t>(wanted));
  }));
}

std::uint64_t WaveStream::Pass(std::uint64_t count) {
  return Deliver(count, [&](std::uint64_t wanted, std::uint64_t) { return reader_->Pass(wanted); });
}

// Tells what became of a body that starts at `bodyStart` and of its pad
// byte, from how far the reader got past them; `first` is what the reader
// did about the chunk before that.
void WaveStream::TellBody(const ChunkSeen& seen, std::uint64_t bodyStart, std::optional<ReaderAction> first) {
  ChunkSeen chunk = seen;
  const std::uint64_t passed = reader_->offset() - bodyStart;
  chunk.presentSize = std::min(passed, chunk.size);
  observer_->ChunkRead(chunk);
  if (first) observer_->Acted(*first, chunk);
  if (std::memcmp(chunk.id, "data", 4) == 0 && bodyStart + chunk.presentSize > End()) {
    observer_->Acted(ReaderAction::DataPastRiffExtentRead, chunk);
  }
  if (chunk.presentSize < chunk.size) {
    if (reader_->AtEnd()) observer_->Acted(ReaderAction::ClampedToFile, chunk);
  } else if (chunk.size & 1) {
    observer_->Acted(passed > chunk.size ? ReaderAction::PadByteHonoured : ReaderAction::PadByteMissing, chunk);
  }
}

void WaveStream::TellRiff() {
  const std::uint64_t length = reader_->KnownLength();
  const bool sizedByDs64 = ds64_ && header_.riffSize == kSizeInDs64;
  ChunkSeen riff = Seen(header_.riffId, 0, header_.riffSize, sizedByDs64 ? ds64_->riffSize : header_.riffSize);
  riff.presentSize = length - kChunkHeaderBytes;
  observer_->ChunkRead(riff);
  if (sizedByDs64) observer_->Acted(ReaderAction::SizeFromDs64, riff);
  if (riff.size == length && reader_->AtEnd()) observer_->Acted(ReaderAction::RiffSizeCountsWholeFile, riff);
}

}  // namespace corvane

namespace {

// Where the file's size is unknown (a pipe), the block grows in pieces this
// large at least, and never by more than it already holds, so memory stays
// bounded by what was really read.
constexpr std::uint64_t kMinimumPiece = 1 << 20;

// Pulls every sample byte of the stream into the sound's one block: a data
// chunk whose size the file tells at once, in one piece, its pages made
// ready in one call before the read. False when the heap said no.
bool PullSamples(CWaveSound& sound, corvane::WaveStream& stream) {
  for (;;) {
    const std::optional<std::uint64_t> known = stream.KnownChunkBytes();
    if (known == std::uint64_t{0}) return true;
    const std::uint64_t room = corvane::kMostSampleBytes - sound.sampleBytes;
    const std::uint64_t piece =
        known ? *known : std::min(room, std::max<std::uint64_t>(kMinimumPiece, sound.sampleBytes));
    const std::uint64_t grown = sound.sampleBytes + piece;
    if (piece == 0 || grown > std::numeric_limits<std::size_t>::max()) return true;
    auto* block = static_cast<std::uint8_t*>(sound.samples == nullptr
                                                 ? corvane::platform::NewBlock(static_cast<std::size_t>(grown))
                                                 : std::realloc(sound.samples, static_cast<std::size_t>(grown)));
    if (block == nullptr) return false;
    sound.samples = block;
    corvane::platform::PopulatePages(block + sound.sampleBytes, static_cast<std::size_t>(piece));
    const std::size_t got = stream.Read(block + sound.sampleBytes, static_cast<std::size_t>(piece));
    sound.sampleBytes += static_cast<std::uint32_t>(got);
    if (!known && got < piece) return true;
  }
}

}  // namespace

bool CWaveSound::Read(const PathChar* path, corvane::LoadObserver* observer) {
  Close();
  corvane::WaveStream stream(path, observer);
  if (!stream.refusal() && !PullSamples(*this, stream)) stream.OutOfMemory();
  return TakeFormat(stream);
}

bool CWaveSound::ReadFormat(const PathChar* path) {
  Close();
  return TakeFormat(corvane::WaveStream(path));
}

// Nothing of an earlier load stays, not even when this file cannot be
// opened; nothing of a refused file is kept: its samples would be mixed or
// written as if it had passed, and none of its format passes for one.
bool CWaveSound::TakeFormat(const corvane::WaveStream& stream) {
  header = stream.header();
  openError = stream.openError();
  readError = stream.readError();
  refusal_ = stream.refusal();
  if (refusal_) {
    Close();
    if (readError != 0) header = {};
    if (corvane::PassesFormatChecks(header)) {
      std::memset(header.formatId, 0, sizeof header - corvane::kRiffHeaderBytes);
    }
  }
  return !refusal_;
}

void CWaveSound::LoseToReadError(int error) {
  Close();
  header = {};
  readError = error;
  refusal_ = corvane::RefusalReason{corvane::Refusal::ReadError};
}

// No device: only a sound that is going to play opens one, once its mix is
// made, so a write waits on no sound server and starts no thread.
int CWaveSound::Load(const PathChar* path) { return Read(path, nullptr) ? 1 : 0; }
