// The reader's rules applied straight to bytes in memory: a second reading,
// simple enough to check by eye, that Load must agree with on every input.
#pragma once

#include <cstdint>
#include <string>

#include "scratch_folder.h"

namespace corvane::fuzz {

struct ReferenceSound {
  bool accepted = false;  // passed the format checks
  std::string header;     // accepted: the 36 bytes the sound keeps
  std::int16_t channels = 0;
  std::uint32_t samplesPerSecond = 0;
  std::int16_t bitsPerSample = 0;
  std::string samples;
};

ReferenceSound ReadReference(Bytes file);

}  // namespace corvane::fuzz
