// The bytes of a journal: how each output was made, one record after
// another, appended by one process. A journal starts with kJournalStart;
// then each record is
//   u32 size of the body | body | u64 FNV-1a of the size and the body
// with the body
//   u8 mixed (0 or 1) | u64 inputs digest | u64 options digest |
//   u64 node | u64 size | i64 modified ns | i64 changed ns (the output as written) |
//   i64 noted, ns since 1970 by the noting machine's clock |
//   the output's name, in the system's own bytes (any bytes; no terminator)
// all numbers little-endian. A record cut short by a crash, or damaged,
// fails its checksum: the reader stops at it, and what follows counts for
// nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/file.h"

namespace corvane::ledger {

// The first bytes of a journal; a file that starts otherwise is not one,
// or of a format this build does not read.
inline constexpr std::string_view kJournalStart = "CVMADE1\n";

struct JournalRecord {
  bool mixed = false;
  std::uint64_t inputs = 0;   // FIRST's and SECOND's names and versions
  std::uint64_t options = 0;  // what the caller serialised of the options that shape the bytes
  platform::FileVersion output;  // all 0 when no output was written
  std::int64_t noted = 0;     // when, by the noting machine's clock
  std::string_view name;      // the output's; borrowed
};

// Appends the record's bytes to `bytes`.
void AppendRecord(const JournalRecord& record, std::string& bytes);

// The size of the whole, intact record at the start of `bytes`, which
// `record` then holds (its name borrowed from `bytes`); 0 when `bytes` holds
// none yet; kDamaged when what is there is no record.
inline constexpr std::size_t kDamaged = static_cast<std::size_t>(-1);
std::size_t ReadRecord(std::string_view bytes, JournalRecord& record);

}  // namespace corvane::ledger
