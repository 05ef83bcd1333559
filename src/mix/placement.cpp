// How much of FIRST SECOND covers, and the random offset.
#include "mix/placement.h"

#include "mix/draws.h"

namespace corvane::mix {

Placement::Placement(std::uint64_t firstFrames, std::uint64_t secondFrames, std::uint64_t at, std::uint64_t offset,
                     bool loop)
    : secondFrames_(secondFrames), at_(at), offset_(offset) {
  // Tested first so that `firstFrames - at` below cannot wrap under zero.
  if (at >= firstFrames) {
    unplaced_ = Unplaced::AtPastFirstEnd;
  } else if (offset >= secondFrames) {
    // An empty SECOND ends here for every offset, so `mixed_` stays 0 and RunsFor never divides by
    // zero frames.
    unplaced_ = Unplaced::OffsetPastSecondEnd;
  } else {
    const std::uint64_t room = firstFrames - at;
    mixed_ = loop ? room : std::min(room, secondFrames - offset);
  }
}

std::uint64_t RandomOffset(std::uint64_t firstFrames, std::uint64_t secondFrames, std::uint64_t at, bool loop,
                           Draws& draws) {
  if (at >= firstFrames || secondFrames == 0) return 0;
  const std::uint64_t needed = firstFrames - at;
  // The + 1 keeps the last start that still fills FIRST: 10 frames where 4 are needed give 7
  // offsets, 0 to 6.
  if (secondFrames >= needed) return draws.Below(secondFrames - needed + 1);
  return loop ? draws.Below(secondFrames) : 0;
}

}  // namespace corvane::mix
