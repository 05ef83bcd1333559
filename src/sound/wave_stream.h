// A WAVE file's sample bytes as the reader's one chunk scan meets them:
// the format first, then the bodies of the data chunks, joined, as Load
// takes them. Load pulls them into one block; the tool's streaming write
// pulls them window by window.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "platform/file.h"
#include "sound/load_observer.h"
#include "sound/load_refusal.h"
#include "sound/wave_sound.h"

namespace corvane {

class WaveStream {
 public:
  using PathChar = platform::PathChar;

  // Opens `path` and scans to the first sample byte; `observer`, when there
  // is one, hears what the scan meets.
  explicit WaveStream(const PathChar* path, LoadObserver* observer = nullptr);
  ~WaveStream();
  WaveStream(const WaveStream&) = delete;
  WaveStream& operator=(const WaveStream&) = delete;

  // Why the file gives no samples: it could not be opened or read, or it
  // failed the format checks. Nothing while the file passes.
  const std::optional<RefusalReason>& refusal() const { return refusal_; }
  // The file's RIFF header and format as Load keeps them: what was read of
  // them when the file was refused.
  const WaveFileHeader& header() const { return header_; }
  int openError() const { return openError_; }
  int readError() const { return readError_; }

  // How many sample bytes the data chunk at hand still holds, when the
  // file's size tells it (0 once the samples are all read); nothing on a pipe.
  std::optional<std::uint64_t> KnownChunkBytes() const;

  // Up to `count` next sample bytes into `target`, across data chunks:
  // fewer only at the end of the samples, or when the file fails (refusal()
  // then says so).
  std::size_t Read(void* target, std::size_t count);
  // Passes up to `count` sample bytes without reading them where the file
  // lets it: how many there were.
  std::uint64_t Pass(std::uint64_t count);

  // Ends the scan where it stands, for a caller that cannot hold the
  // samples for want of memory: as on a read error (ENOMEM), none of the
  // file is kept, so a mix is never cut short unannounced.
  void OutOfMemory();

 private:
  // Reads strictly forward and knows how far it has come. The scan's small
  // reads come from a buffer; a read as large as it goes straight into the
  // caller's memory.
  class Reader {
   public:
    // Takes the descriptor, to close it.
    explicit Reader(int descriptor);
    ~Reader();
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    std::uint64_t offset() const { return offset_; }
    // The errno of the first read that failed, or 0: a short read is the
    // end of the file only when no read failed.
    int error() const { return error_; }

    std::size_t Read(void* target, std::size_t count);
    // Counts as the first read error, when there was none.
    void Fail(int error) {
      if (error_ == 0) error_ = error;
    }
    bool ReadExact(void* target, std::size_t count) { return Read(target, count) == count; }
    // Discards up to `count` bytes: past them at once where the file's size
    // is known, in bounded pieces on a pipe. How many there were.
    std::uint64_t Pass(std::uint64_t count);
    bool Skip(std::uint64_t count) { return Pass(count) == count; }
    // Bytes from here to the end of a file of known size; nothing on a pipe.
    std::optional<std::uint64_t> Left() const;
    // The end of the file is the end of what is known: a pipe's size is not.
    std::uint64_t KnownLength() const;
    bool AtEnd() const;

   private:
    // Reads into `target` until `count` bytes came, the file ended or a read
    // failed: how many came.
    std::size_t ReadFromFile(std::uint8_t* target, std::size_t count, bool once);
    std::size_t TakeBuffered(std::uint8_t* target, std::size_t count);

    int descriptor_;
    std::optional<std::uint64_t> sizeAtOpen_;
    std::uint64_t offset_ = 0;
    int error_ = 0;
    bool endSeen_ = false;  // a read found the end of the file
    // The scan's headers, and whatever of the samples came with them.
    std::array<std::uint8_t, 4096> buffer_;
    std::size_t bufferStart_ = 0;
    std::size_t bufferEnd_ = 0;
  };

  struct Chunk;
  bool NextData();
  bool EndData();
  bool TakeFormat(const Chunk& chunk);
  bool TakeDs64(const Chunk& chunk);
  bool StartData(const Chunk& chunk);
  bool SkipBody(const Chunk& chunk);
  void TellBody(const ChunkSeen& seen, std::uint64_t bodyStart, std::optional<ReaderAction> first = {});
  void TellRiff();
  void Refuse(const RefusalReason& why);
  void Finish();
  std::uint64_t End() const;
  template <typename Move>
  std::uint64_t Deliver(std::uint64_t count, Move move);

  WaveFileHeader header_{};
  LoadObserver* observer_;
  std::optional<Reader> reader_;
  std::optional<RefusalReason> refusal_;
  int openError_ = 0;
  int readError_ = 0;
  std::optional<Ds64Sizes> ds64_;
  bool formatRead_ = false;
  bool ended_ = false;
  std::uint64_t delivered_ = 0;  // sample bytes so far
  // The data chunk at hand.
  bool inData_ = false;
  ChunkSeen data_{};
  std::uint64_t dataBodyStart_ = 0;
  std::uint64_t dataLeft_ = 0;   // of the bytes to be taken from it
  bool dataClamped_ = false;     // fewer bytes taken than it declares: the scan ends with it
  bool dataByDs64_ = false;
};

}  // namespace corvane
