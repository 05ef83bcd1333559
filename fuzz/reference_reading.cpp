#include "reference_reading.h"

#include <algorithm>

namespace corvane::fuzz {

ReferenceSound ReadReference(Bytes file) {
  ReferenceSound sound;
  const std::uint64_t size = file.size();
  if (size < 36 || file.substr(8, 4) != "WAVE" || file.substr(12, 3) != "fmt" ||
      Le16(file.data() + 20) != 1) {
    return sound;
  }
  sound.accepted = true;
  sound.channels = static_cast<std::int16_t>(Le16(file.data() + 22));
  sound.samplesPerSecond = Le32(file.data() + 24);
  sound.bitsPerSample = static_cast<std::int16_t>(Le16(file.data() + 34));

  const std::uint64_t end = std::uint64_t{Le32(file.data() + 4)} + 8;
  const std::uint64_t formatSize = Le32(file.data() + 16);
  std::uint64_t position = 36;
  if (formatSize > 16) position += formatSize - 16 + (formatSize & 1);
  while (position + 8 <= size) {
    const Bytes id = file.substr(position, 4);
    const std::uint64_t length = Le32(file.data() + position + 4);
    const std::uint64_t pad = length & 1;
    position += 8;
    if (position >= end) break;
    if (id == "data") {
      const std::uint64_t present = std::min(length, size - position);
      sound.samples.append(file.substr(position, present));
      if (present < length) break;
    }
    position += length + pad;
  }
  return sound;
}

}  // namespace corvane::fuzz
