// The work of `corvane batch`: the pairs of a list mixed on a pool of
// worker threads, each as `corvane write` would mix it.
#pragma once

#include <cstdint>
#include <string>

#include "batch/pair_list.h"
#include "job/mix_job.h"

namespace corvane::tool {

struct BatchPlan {
  std::size_t jobs = 1;          // pairs at once
  std::uint64_t shardIndex = 0;  // takes the pairs whose place in the list, from 0, is this modulo shardCount
  std::uint64_t shardCount = 1;
  std::uint64_t total = 0;       // pairs in the shard
  bool update = false;           // skip a pair whose OUTPUT is newer than both its inputs
  bool progress = false;         // keep a progress line on stderr
  const SecondConversion* conversion = nullptr;  // --convert: shared by the workers, which only read it
};

struct BatchCounts {
  std::uint64_t written = 0;
  std::uint64_t unmixed = 0;  // FIRST went out without SECOND
  std::uint64_t failed = 0;
  std::uint64_t upToDate = 0;
};

// "1998 written, 1 unmixed, 1 failed", and how many were up to date if any.
std::string SummaryText(const BatchCounts& counts);

// Mixes the plan's pairs of `pairs`, which CheckPairs has let through. On
// an ending signal no new pair starts, the temporaries in flight are
// removed, the counts so far are told and the process ends by the signal.
BatchCounts RunPairs(PairList& pairs, const BatchPlan& plan, bool quiet);

}  // namespace corvane::tool
