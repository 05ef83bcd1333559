// The pairs of a batch that were not mixed, grouped by cause: 20,000 pairs
// that fail for one reason are one cause, told once with its count and its
// first and last pairs, not 20,000 lines. A cause is a pair's words with
// its own names taken out, so "cannot write mixed/a.wav: No such file or
// directory" and the same of mixed/b.wav are one.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "job/batch/pair_list.h"
#include "job/job.h"

namespace corvane {

struct PairCause {
  JobStatus status = JobStatus::Failed;
  std::uint64_t count = 0;
  std::uint64_t firstPlace = 0;  // in the list, from 0: the order the pairs stand in, whatever order they ran in
  std::uint64_t lastPlace = 0;
  std::string first;  // the pair's words, its where first
  std::string last;
};

class PairCauses {
 public:
  // Counts a pair that said something; true when it is the first of its
  // cause. Any number of threads at once.
  bool Add(std::uint64_t place, const Pair& pair, const JobEnd& end);
  // By the place of each cause's first pair in the list.
  std::vector<PairCause> Causes() const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::size_t> index_;
  std::vector<PairCause> causes_;
};

// "line 12: words; more words", one line.
std::string PairText(const Pair& pair, const JobEnd& end);

}  // namespace corvane
