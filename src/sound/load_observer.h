// What the reader met in a file and what it did about it, told as the one
// scan goes (CWaveSound::Read), for a caller that wants to show a file
// rather than play it.
#pragma once

#include <cstdint>

#include "sound/load_refusal.h"
#include "sound/wave_format.h"
#include "sound/wave_sound.h"

namespace corvane {

// A chunk as the scan met it; the RIFF header counts as the chunk at 0.
struct ChunkSeen {
  char id[4];
  std::uint64_t offset;        // of its 8-byte header
  std::uint32_t declaredSize;  // its size field
  std::uint64_t presentSize;   // body bytes the file really held there
  std::uint64_t size;          // the size the reader went by: the field's, or the ds64 chunk's
};

// The 64-bit sizes of an RF64 or BW64 file's ds64 chunk.
struct Ds64Sizes {
  std::uint64_t riffSize;
  std::uint64_t dataSize;
  std::uint64_t sampleCount;
};

// What the reader did that a strict reading of the sizes would not.
enum class ReaderAction {
  ShortFormatReadAs16,      // a format chunk declaring under 16 bytes was read as 16
  LongFormatSkipped,        // the bytes of a format chunk past the first 16 were skipped
  PadByteHonoured,          // an odd body's pad byte was skipped
  PadByteMissing,           // the file ended where an odd body's pad byte belongs
  ClampedToFile,            // a body declared longer than the file was cut at its end
  RiffSizeCountsWholeFile,  // an older writer's RIFF size: the file length, not length - 8
  PastRiffExtentIgnored,    // this chunk and all after it start past the RIFF size
  DataPastRiffExtentRead,   // a data chunk starting inside the RIFF size was read on past it
  SkippedBeforeFormat,      // a chunk before the format chunk was passed over
  SizeFromDs64,             // a size field of 0xFFFFFFFF was read as the ds64 chunk's size
  ExtensiblePcmAsPcm,       // WAVE_FORMAT_EXTENSIBLE with the PCM sub-format taken as PCM
};

class LoadObserver {
 public:
  virtual ~LoadObserver() = default;
  // The RIFF header and the format chunk's first 16 bytes, as stored, once
  // the scan met the format chunk.
  virtual void FormatRead(const WaveFileHeader& header) = 0;
  // WAVE_FORMAT_EXTENSIBLE's extension, when its format chunk holds one.
  virtual void ExtensionRead(const FormatExtension& extension) = 0;
  virtual void Ds64Read(const Ds64Sizes& sizes) = 0;
  // Each chunk once the scan is past its body (or the file's end).
  virtual void ChunkRead(const ChunkSeen& chunk) = 0;
  virtual void Acted(ReaderAction action, const ChunkSeen& chunk) = 0;
  // The header holds the bytes read so far.
  virtual void Refused(const RefusalReason& why, const WaveFileHeader& header) = 0;
};

}  // namespace corvane
