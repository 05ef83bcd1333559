// One WAVE sound in memory: the file's first 36 bytes, its sample bytes, the
// output device opened for its format and its playback state.
#pragma once

#include <bit>
#include <cstdint>
#include <optional>

#include "platform/file.h"
#include "platform/output_file.h"
#include "platform/waveout.h"
#include "sound/completion.h"
#include "sound/load_refusal.h"

static_assert(std::endian::native == std::endian::little,
              "WAVE headers and samples are used in place as little-endian");

namespace corvane {
class LoadObserver;
class WaveStream;
}

// The RIFF header and the 16-byte PCM format chunk, exactly as they stand at
// the start of the file.
struct WaveFileHeader {
  char riffId[4];
  std::uint32_t riffSize;
  char formType[4];
  char formatId[4];
  std::uint32_t formatSize;
  std::int16_t formatTag;
  std::int16_t channels;
  std::uint32_t samplesPerSecond;
  std::uint32_t averageBytesPerSecond;
  std::uint16_t blockAlignment;
  std::int16_t bitsPerSample;
};
static_assert(sizeof(WaveFileHeader) == 36);

// A read error of no errno: the file changed between two passes over it
// (it grew, shrank or was replaced), so what it holds is not one file's.
inline constexpr int kChangedWhileRead = -1;

// Members return 1 for success (or nothing to do) and 0 for failure.
class CWaveSound {
 public:
  using PathChar = corvane::platform::PathChar;

  CWaveSound();
  virtual ~CWaveSound();
  CWaveSound(const CWaveSound&) = delete;
  CWaveSound& operator=(const CWaveSound&) = delete;

  // Reads the file; opens no device. 1 when it passed the format checks.
  int Load(const PathChar* path);
  // Load's reading, for a caller that shows a file rather than plays it:
  // tells `observer` (when there is one) what the scan met. True when the
  // file passed the format checks.
  bool Read(const PathChar* path, corvane::LoadObserver* observer);
  // Load's reading up to the first sample byte: the header and the verdict
  // of the format checks, and no samples, for a caller that streams them.
  bool ReadFormat(const PathChar* path);
  // The same verdict, from a stream that the caller goes on reading; the
  // samples read into this sound so far, if any, stay.
  bool TakeFormat(const corvane::WaveStream& stream);
  // Drops the sound, as Load does, once its file failed to be read to its
  // end while its samples were streamed: `error` says why.
  void LoseToReadError(int error);
  // Takes `block` (from malloc, `bytes` long) as its samples in `format`,
  // in place of what the last Load found: a sound decoded from a format
  // the reader does not take.
  void TakeSamples(const WaveFileHeader& format, std::uint8_t* block, std::uint32_t bytes);
  // Why the last Load could not open its file, or read it (and so kept
  // nothing of it): an errno, kChangedWhileRead, or 0.
  int OpenError() const { return openError; }
  int ReadError() const { return readError; }
  // Why the last Load refused its file; nothing once a file passed.
  const std::optional<corvane::RefusalReason>& RefusedBecause() const { return refusal_; }
  int Mix(const CWaveSound& other);
  // Writes the sound as a WAVE file, replacing `path` only once it is complete.
  int Save(const PathChar* path) const;
  // Writes the sound into `output` and commits it.
  int Save(corvane::platform::OutputFile& output) const;

  int Open(int channels, std::uint32_t samplesPerSecond, int bitsPerSample);
  // Open for the loaded sound's own format: for a sound about to play.
  int OpenForItsFormat() { return Open(header.channels, header.samplesPerSecond, header.bitsPerSample); }
  void Close();
  int Play();
  int Pause();
  int Stop();

  // The bytes of the playing block heard so far, as the device counts
  // them; 1 when the device could say.
  int Position(std::uint32_t& heardBytes) const;
  // What the device answered when the last Open asked for it.
  MMRESULT openResult() const { return openResult_; }

  // True once the device has reported the block written by the last Play
  // as done, waiting at most `timeout` for it.
  bool WaitUntilPlayedOut(std::chrono::milliseconds timeout) const;

  static void CALLBACK WaveOutCallback(HWAVEOUT handle, UINT message, DWORD_PTR instance,
                                       DWORD_PTR param1, DWORD_PTR param2);

  WaveFileHeader header;
  std::uint8_t* samples;
  std::uint32_t sampleBytes;
  HWAVEOUT device;
  WAVEHDR blockHeader;
  std::int32_t stopped;
  std::int32_t paused;

 private:
  bool ReleaseRefusingDevice();

  int openError = 0;
  int readError = 0;
  std::optional<corvane::RefusalReason> refusal_;
  corvane::Completion playedOut;
  MMRESULT openResult_ = MMSYSERR_NOERROR;
  // A device that would neither give the block back nor close still holds
  // blockHeader: it must never be rewritten, so this object plays no more.
  bool blockKeptByDevice = false;
};
