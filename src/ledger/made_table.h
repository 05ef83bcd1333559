// What the journals say of each output, kept in memory as small as it goes:
// 24 bytes an output, in a table at most three quarters full: for a million
// outputs, 48 MB (72 MB while it grows). Names are not kept, only a 64-bit
// digest of each: two outputs whose digests meet share one entry, so one of
// them looks unknown and is made again, which costs time but never trusts a
// wrong output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace corvane::ledger {

struct MadeEntry {
  std::uint64_t key = 0;      // the output name's digest, never 0 (0 marks a free slot)
  std::uint64_t made = 0;     // digest of the inputs, options and output as written; 0 when not mixed
  // The newest record of an output counts, by the noting machine's clock:
  // the output's own time may be kept in whole seconds, and a wrong choice
  // (clocks apart by more than the time between two runs) can only find the
  // output changed, never trust it.
  std::int64_t noted = 0;
};

class MadeTable {
 public:
  // Keeps `entry` unless the table holds a newer one of its key; of two
  // alike, the one kept last.
  void Keep(const MadeEntry& entry);
  // Null when the table holds nothing of `key`.
  const MadeEntry* Find(std::uint64_t key) const;
  std::size_t size() const { return count_; }

 private:
  std::size_t SlotOf(std::uint64_t key) const;
  void Grow();

  std::vector<MadeEntry> slots_;
  std::size_t count_ = 0;
};

}  // namespace corvane::ledger
