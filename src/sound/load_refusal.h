// Why the reader refused a file, with what the words about it need: kept by
// the sound after a failed load, and told to a watching caller.
#pragma once

#include <cstdint>
#include <cstring>

namespace corvane {

enum class Refusal {
  CannotOpen,
  ReadError,         // the file could not be read to its end (the sound's ReadError says why)
  Empty,             // not one byte
  NotRiffWave,       // under 12 bytes, or no "WAVE" at offset 8
  BigEndian,         // RIFX: a WAVE file whose numbers are all big-endian
  CutInsideFormat,   // the file ends inside its format chunk's first 16 bytes
  NoFormat,          // no format chunk before the first data chunk, or none at all
  NotPcm,            // the format tag is neither 1 nor WAVE_FORMAT_EXTENSIBLE
  NoSubFormat,       // WAVE_FORMAT_EXTENSIBLE whose format chunk is too short to hold its sub-format
  SubFormatNotPcm,   // WAVE_FORMAT_EXTENSIBLE with a sub-format other than PCM (floating-point, say)
  TooLongForABlock,  // an RF64 file holding more sample bytes than one sample block can
};

// The 16-byte sub-format of WAVE_FORMAT_EXTENSIBLE; its first two bytes are
// the format tag it stands for, the rest the same for every common one.
struct SubFormat {
  std::uint8_t bytes[16];

  std::uint16_t tag() const { return static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8); }
  // One of the GUIDs that carry a format tag: xxxx0000-0000-0010-8000-00AA00389B71.
  bool IsStandard() const {
    static constexpr std::uint8_t kTail[14] = {0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
    return std::memcmp(bytes + 2, kTail, sizeof kTail) == 0;
  }
  bool IsPcm() const { return IsStandard() && tag() == 1; }
};

struct RefusalReason {
  Refusal why = Refusal::CannotOpen;
  char metId[4] = {};             // NoFormat: the chunk met instead ("data"); zeroes at the end of the file
  std::uint64_t metOffset = 0;    // NoFormat: where that chunk stands
  std::uint16_t formatTag = 0;    // NotPcm and after: the tag as stored
  SubFormat subFormat = {};       // SubFormatNotPcm
  std::uint64_t dataBytes = 0;    // TooLongForABlock: the sample bytes the file holds
  std::uint64_t secondBytes = 0;  // TooLongForABlock: a second's bytes in its format, for the parts it may be cut in
};

// The most sample bytes one block holds: its size is counted in 32 bits.
inline constexpr std::uint64_t kMostSampleBytes = 0xFFFFFFFFu;

}  // namespace corvane
