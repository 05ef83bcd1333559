/*
 * Walks a WAVE file's chunks from byte 12 on, as a plain model to judge the real reader by. The
 * format chunk fills a 36-byte header, and data bodies are joined in file order. A return inside
 * the walk refuses the file, while a break keeps what was gathered so far.
 */
#include "reference_reading.h"

#include <algorithm>

namespace corvane::fuzz {
namespace {

std::uint64_t Le64(const char* bytes) { return Le32(bytes) | std::uint64_t{Le32(bytes + 4)} << 32; }

// The length is passed because the bytes hold zeros, where a plain literal would end.
const Bytes kPcmGuid("\x01\x00\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 16);
constexpr std::uint64_t kMostSampleBytes = 0xFFFFFFFF;

}  // namespace

// Chunks in any order: the format chunk wherever it stands before the first
// data chunk; RF64 and BW64 sizes of 0xFFFFFFFF taken from ds64; a
// big-endian RIFX file refused.
ReferenceSound ReadReference(Bytes file) {
  ReferenceSound sound;
  const std::uint64_t size = file.size();
  if (size < 12 || file.substr(8, 4) != "WAVE" || file.substr(0, 4) == "RIFX") return sound;
  const bool riff64 = file.substr(0, 4) == "RF64" || file.substr(0, 4) == "BW64";
  std::uint64_t riffSize = Le32(file.data() + 4);
  bool ds64 = false;
  std::uint64_t ds64Data = 0;
  bool format = false;
  std::string samples;

  std::uint64_t position = 12;
  while (position + 8 <= size) {
    const Bytes id = file.substr(position, 4);
    const std::uint64_t length = Le32(file.data() + position + 4);
    const std::uint64_t start = position;
    position += 8;
    // A chunk that starts inside the RIFF size is read; one past it is not.
    if (format && start >= std::min<std::uint64_t>(riffSize, ~std::uint64_t{0} - 8) + 8) break;
    if (!format && id.substr(0, 3) == "fmt") {
      if (position + 16 > size) return sound;
      const std::uint16_t tag = Le16(file.data() + position);
      const std::uint64_t past16 = length > 16 ? length - 16 : 0;
      const std::uint64_t extension = std::min<std::uint64_t>({past16, 24, size - position - 16});
      if (tag == 0xFFFE && (extension < 24 || file.substr(position + 16 + 8, 16) != kPcmGuid)) return sound;
      if (tag != 1 && tag != 0xFFFE) return sound;
      format = true;
      // 12 bytes of RIFF header, 8 of chunk header and 16 of format, so the tag lands at 20 and
      // the bit depth at 34.
      sound.header = std::string(file.substr(0, 12)) + std::string(file.substr(start, 24));
      sound.header[20] = 1;  // extensible PCM is kept as PCM
      sound.header[21] = 0;
      if (extension < std::min<std::uint64_t>(past16, 24)) break;
      // An odd length is padded to even: 19 moves on by 16 + 3 + 1 = 20. A length below 16 still
      // moves on by 16.
      position += 16 + (past16 > 0 ? past16 + (length & 1) : 0);
      continue;
    }
    if (id == "data") {
      if (!format) return sound;
      const bool sizedByDs64 = ds64 && length == 0xFFFFFFFF;
      const std::uint64_t body = sizedByDs64 ? ds64Data : length;
      const std::uint64_t held = std::min(body, size - position);
      // Past the 32-bit total, a body sized by ds64 refuses the file, while any other is cut to
      // fit.
      if (sizedByDs64 && held > kMostSampleBytes - samples.size()) return sound;
      const std::uint64_t taken = std::min(held, kMostSampleBytes - samples.size());
      samples.append(file.substr(position, taken));
      // A body cut short ends the walk. Going on only after a whole body also keeps a huge ds64
      // size from wrapping position.
      if (taken < body) break;
      position += body + (body & 1);
      continue;
    }
    const std::uint64_t next = position + length + (length & 1);
    // Only the first ds64 that lies whole in the file counts.
    if (!ds64 && riff64 && id == "ds64" && next <= size && length >= 24) {
      ds64 = true;
      if (riffSize == 0xFFFFFFFF) riffSize = Le64(file.data() + position);
      ds64Data = Le64(file.data() + position + 8);
    }
    position = next;
  }
  if (!format) return sound;
  sound.accepted = true;
  sound.channels = static_cast<std::int16_t>(Le16(sound.header.data() + 22));
  sound.samplesPerSecond = Le32(sound.header.data() + 24);
  sound.bitsPerSample = static_cast<std::int16_t>(Le16(sound.header.data() + 34));
  sound.samples = std::move(samples);
  return sound;
}

}  // namespace corvane::fuzz
