// The SECONDs a batch shares, checked once before any pair: one that
// cannot be mixed in would otherwise go out unmixed in every pair, and
// those outputs would pass for up to date once it is mended.
#pragma once

#include <optional>
#include <string>

#include "corvane.h"
#include "job/batch/second_cache.h"
#include "job/plan.h"
#include "platform/file.h"

namespace corvane {

struct SecondRefused {
  std::string why;
  CorvaneReason reason;
};

// Why `second` cannot be mixed into any pair: it cannot be opened or read,
// or is not PCM WAVE; nothing when it can. A format unlike a FIRST's is
// that pair's own matter, not this. The SECOND is read through `seconds`,
// which keeps it for the pairs that mix it in.
std::optional<SecondRefused> WhySecondCannotBeMixed(SecondCache& seconds, const platform::Argument& second,
                                                    Words words);

}  // namespace corvane
