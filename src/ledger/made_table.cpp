/*
 * An open-addressing hash table with linear probing, whose power-of-two size lets a mask pick the
 * slot; entries are never removed, so a probe may stop at the first free one.
 */
#include "ledger/made_table.h"

namespace corvane::ledger {

std::size_t MadeTable::SlotOf(std::uint64_t key) const {
  std::size_t slot = key & (slots_.size() - 1);
  while (slots_[slot].key != 0 && slots_[slot].key != key) slot = (slot + 1) & (slots_.size() - 1);
  return slot;
}

void MadeTable::Grow() {
  std::vector<MadeEntry> old(slots_.empty() ? 1024 : slots_.size() * 2);
  old.swap(slots_);
  for (const MadeEntry& entry : old) {
    if (entry.key != 0) slots_[SlotOf(entry.key)] = entry;
  }
}

void MadeTable::Keep(const MadeEntry& entry) {
  // SlotOf needs a free slot to end on: 1024 slots take 768 entries, then double.
  if ((count_ + 1) * 4 > slots_.size() * 3) Grow();
  MadeEntry& slot = slots_[SlotOf(entry.key)];
  if (slot.key == 0) {
    ++count_;
  } else if (slot.noted > entry.noted) {
    return;
  }
  slot = entry;
}

const MadeEntry* MadeTable::Find(std::uint64_t key) const {
  if (slots_.empty()) return nullptr;
  const MadeEntry& slot = slots_[SlotOf(key)];
  return slot.key == key ? &slot : nullptr;
}

}  // namespace corvane::ledger
