// One stretch of SECOND mixed into FIRST at a level and by a rule: what the
// whole-file and the streamed roads call for each run that placement gives.
// `count` is in elements (bytes for 8-bit, pairs of bytes for 16-bit) at any
// alignment; `first` is mixed in place, `second` only read, so one loaded
// SECOND can serve many threads.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mix/level.h"

namespace corvane::mix {

enum class Rule {
  Headroom,  // the rule of rules.h, today's mix
  Add,       // the plain sum held to full scale (add_rule.h)
};

// What a mix had to give up, added to by every call.
struct Counts {
  std::uint64_t clipped = 0;  // elements held to full scale by the gain, the sum or both
};

// `bits` is 8 or 16. At unity with the headroom rule this is Mix8 or Mix16
// of kernels.h, today's bytes.
void MixWindow(std::uint8_t* first, const std::uint8_t* second, std::size_t count, int bits, const Level& level,
               Rule rule, Counts& counts);

}  // namespace corvane::mix
