// The pairs of a batch, one after another, from wherever a face keeps them
// (the lines of a list, a host's pairs). Read twice: once to check every
// pair before any work starts, once to do the work, so a list need keep
// nothing in memory but the pair at hand.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/file.h"

namespace corvane {

using platform::Argument;

struct Pair {
  std::string where;  // what each of its messages starts with: "line 12", "pair 3" or FIRST
  Argument first;
  Argument second;
  Argument output;
  // Its own values of the plan's controls, "gain=-3,at=1.5" (controls.h),
  // checked by the face that read the pair.
  std::string controls{};
};

class PairList {
 public:
  virtual ~PairList() = default;
  // The next pair, or nothing at the end of the list or on a fault, which
  // error() then tells: a line that is not a pair, or a list that cannot
  // be read.
  virtual std::optional<Pair> Next() = 0;
  // Empty unless Next found a fault; usage() tells whether it is the
  // list's own (a usage error) rather than the disk's.
  const std::string& error() const { return error_; }
  bool usage() const { return usage_; }
  // Back to the first pair, for the second reading.
  virtual bool Rewind() = 0;
  // From now on, a list that ends before `pairs` pairs is a fault: it was
  // cut since it was checked, and the pairs it lost would go unsaid.
  void ExpectPairs(std::uint64_t pairs) { expected_ = pairs; }

 protected:
  std::uint64_t expected() const { return expected_; }

  void Fail(std::string error, bool usage) {
    error_ = std::move(error);
    usage_ = usage;
  }

 private:
  std::string error_;
  bool usage_ = false;
  std::uint64_t expected_ = 0;
};

}  // namespace corvane
