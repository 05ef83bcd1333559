// The first reading of a batch's pairs, before any work starts: every line
// must be a pair, and no two pairs may write one OUTPUT.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "batch/pair_list.h"

namespace corvane::tool {

struct CheckedPairs {
  std::uint64_t count = 0;
  std::string error;   // empty when every pair may go
  bool usage = false;  // the error is the list's own, not the disk's
  std::vector<Argument> seconds;  // each SECOND once, in the order first met
};

// Reads `pairs` to the end and back to the start. What it keeps is eight
// bytes a pair (a hash of each OUTPUT), the names only of pairs whose
// hashes meet, to tell a real duplicate from a collision, and each
// distinct SECOND's name.
CheckedPairs CheckPairs(PairList& pairs);

}  // namespace corvane::tool
