// The SECONDs a batch shares, checked once before any pair: one that
// cannot be mixed in would otherwise go out unmixed in every pair, and
// those outputs would pass for up to date once it is mended.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/file.h"

namespace corvane::tool {

// Why the first of `seconds` that cannot be opened, read or taken as PCM
// WAVE cannot be; nothing when each can. A format unlike a FIRST's is
// that pair's own matter, not this.
std::optional<std::string> WhyASecondCannotBeMixed(const std::vector<platform::Argument>& seconds);

}  // namespace corvane::tool
