// Which loop of the chosen kernel path a window takes.
#include "mix/mix_window.h"

#include "mix/kernels.h"

namespace corvane::mix {

void MixWindow(std::uint8_t* first, const std::uint8_t* second, std::size_t count, int bits, const Level& level,
               Rule rule, Counts& counts) {
  // Any other width leaves `first` and `counts` as they were.
  if (bits != 8 && bits != 16) return;
  const KernelPath& path = AvailablePaths().back();
  // Only the headroom rule has a road without the factor, and it adds nothing to `counts`; the add
  // kernels run even at unity, because a plain sum can pass full scale by itself.
  if (rule == Rule::Headroom && level.unity()) {
    (bits == 8 ? path.mix8 : path.mix16)(first, second, count);
  } else if (rule == Rule::Headroom) {
    counts.clipped += (bits == 8 ? path.scaledMix8 : path.scaledMix16)(first, second, count, level.factor);
  } else {
    counts.clipped += (bits == 8 ? path.add8 : path.add16)(first, second, count, level.factor);
  }
}

}  // namespace corvane::mix
