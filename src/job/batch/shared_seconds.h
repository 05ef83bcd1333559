// The SECONDs a batch shares, checked once before any pair: one that
// cannot be mixed in would otherwise go out unmixed in every pair, and
// those outputs would pass for up to date once it is mended.
#pragma once

#include <optional>
#include <string>

#include "platform/file.h"

namespace corvane::tool {

// Why `second` cannot be mixed into any pair: it cannot be opened or read,
// or is not PCM WAVE; nothing when it can. A format unlike a FIRST's is
// that pair's own matter, not this.
std::optional<std::string> WhySecondCannotBeMixed(const platform::Argument& second);

}  // namespace corvane::tool
