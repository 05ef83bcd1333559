// The first reading of a batch's pairs, before any work starts: every line
// must be a pair, and no two pairs may write one OUTPUT.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "corvane.h"
#include "job/batch/pair_list.h"
#include "job/batch/shared_seconds.h"

namespace corvane {

struct CheckedPairs {
  std::uint64_t count = 0;
  std::string error;   // empty when every pair may go
  bool usage = false;  // the error is the list's own, not the disk's
  CorvaneFile file = CORVANE_FILE_NONE;  // what the error is about
  CorvaneReason reason = CORVANE_REASON_NONE;
};

// Why a SECOND cannot be mixed into any pair, or nothing when it can.
using SecondCheck = std::function<std::optional<SecondRefused>(const Argument&)>;

// Reads `pairs` to the end and back to the start; each SECOND goes through
// `checkSecond` as it is first met, so one that cannot be mixed stops the
// batch before any pair. What it keeps is eight bytes a pair (a hash of
// each OUTPUT), and the names only of pairs whose hashes meet, to tell a
// real duplicate from a collision.
CheckedPairs CheckPairs(PairList& pairs, const SecondCheck& checkSecond);

}  // namespace corvane
