// The text of the line `corvane batch` keeps on a terminal while it works.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace corvane::tool {

// "812/2000 [########------------]  40%  640 pairs/s  0:02 left" after
// `seconds` of work; the speed and the time left once there is a pair to
// judge by. Whole fields are left out until it fits in `width` (0: any).
std::string ProgressText(std::uint64_t done, std::uint64_t total, double seconds, std::size_t width);

// "812/2000 pairs, 40%, 640 pairs/s, 0:02 left": the same, as one line of a log.
std::string PlainProgressText(std::uint64_t done, std::uint64_t total, double seconds);

}  // namespace corvane::tool
