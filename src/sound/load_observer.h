// What the reader met in a file and what it did about it, told as the one
// scan goes (CWaveSound::Read), for a caller that wants to show a file
// rather than play it.
#pragma once

#include <cstdint>

#include "sound/wave_sound.h"

namespace corvane {

// A chunk as the scan met it; the RIFF header counts as the chunk at 0.
struct ChunkSeen {
  char id[4];
  std::uint64_t offset;        // of its 8-byte header
  std::uint32_t declaredSize;  // its size field
  std::uint64_t presentSize;   // body bytes the file really held there
};

// What the reader did that a strict reading of the sizes would not.
enum class ReaderAction {
  ShortFormatReadAs16,      // a format chunk declaring under 16 bytes was read as 16
  LongFormatSkipped,        // the bytes of a format chunk past the first 16 were skipped
  PadByteHonoured,          // an odd body's pad byte was skipped
  PadByteMissing,           // the file ended where an odd body's pad byte belongs
  ClampedToFile,            // a body declared longer than the file was cut at its end
  RiffSizeCountsWholeFile,  // an older writer's RIFF size: the file length, not length - 8
  PastRiffExtentIgnored,    // this chunk and all after it lie past the RIFF size
};

enum class Refusal {
  CannotOpen,
  ReadError,        // the file could not be read to its end (the sound's ReadError says why)
  NotRiffWave,      // under 12 bytes, or no "WAVE" at offset 8
  CutInsideFormat,  // the file ends before byte 36
  FormatNotFirst,   // the chunk at offset 12 is not "fmt"
  NotPcm,           // the format tag is not 1
};

class LoadObserver {
 public:
  virtual ~LoadObserver() = default;
  // The first 36 bytes, once they hold a format chunk.
  virtual void FormatRead(const WaveFileHeader& header) = 0;
  // Each chunk once the scan is past its body (or the file's end).
  virtual void ChunkRead(const ChunkSeen& chunk) = 0;
  virtual void Acted(ReaderAction action, const ChunkSeen& chunk) = 0;
  // The header holds the bytes read so far.
  virtual void Refused(Refusal why, const WaveFileHeader& header) = 0;
};

}  // namespace corvane
