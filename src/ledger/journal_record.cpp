/*
 * Packs a journal record into bytes and reads it back, both sides walking the fields in one fixed
 * order. The reader bounds the size, waits for that many bytes, compares the checksum, and only
 * then fills the caller's record, so an incomplete or damaged one leaves it as it was.
 */
#include "ledger/journal_record.h"

#include "ledger/fnv_digest.h"

namespace corvane::ledger {
namespace {

constexpr std::size_t kSizeField = 4;
// The mixed byte and seven 8-byte numbers make 57; a 5-byte name gives a body of 62 and a whole
// record of 74.
constexpr std::size_t kFixedBody = 1 + 8 * 7;
constexpr std::size_t kChecksum = 8;
// Far beyond any name a system takes: a larger size is damage, not a name.
constexpr std::size_t kLongestName = 1 << 20;

void Put(std::uint64_t number, int bytes, std::string& out) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((number >> (8 * i)) & 0xFF));
}

std::uint64_t Get(std::string_view bytes, std::size_t at, int count) {
  std::uint64_t number = 0;
  // Unsigned before widening, or a byte of 0x80 and up could spread its sign over the higher
  // bytes.
  for (int i = 0; i < count; ++i) number |= std::uint64_t{static_cast<unsigned char>(bytes[at + i])} << (8 * i);
  return number;
}

}  // namespace

void AppendRecord(const JournalRecord& record, std::string& bytes) {
  // `bytes` may hold earlier records, so the checksum covers only what is added from here on.
  const std::size_t start = bytes.size();
  Put(kFixedBody + record.name.size(), 4, bytes);
  bytes.push_back(record.mixed ? 1 : 0);
  for (const std::uint64_t number : {record.inputs, record.options, record.output.node, record.output.size,
                                     static_cast<std::uint64_t>(record.output.modified),
                                     static_cast<std::uint64_t>(record.output.changed),
                                     static_cast<std::uint64_t>(record.noted)}) {
    Put(number, 8, bytes);
  }
  bytes += record.name;
  Put(FnvDigest().Add(std::string_view(bytes).substr(start)).value(), 8, bytes);
}

std::size_t ReadRecord(std::string_view bytes, JournalRecord& record) {
  if (bytes.size() < kSizeField) return 0;
  const std::size_t body = Get(bytes, 0, 4);
  // Bounded before the length test: a huge damaged size would otherwise pass for a record still to
  // come.
  if (body < kFixedBody || body > kFixedBody + kLongestName) return kDamaged;
  const std::size_t whole = kSizeField + body + kChecksum;
  if (bytes.size() < whole) return 0;
  if (Get(bytes, kSizeField + body, 8) != FnvDigest().Add(bytes.substr(0, kSizeField + body)).value()) {
    return kDamaged;
  }
  const unsigned char mixed = static_cast<unsigned char>(bytes[kSizeField]);
  if (mixed > 1) return kDamaged;
  record.mixed = mixed == 1;
  std::size_t at = kSizeField + 1;
  const auto next = [&] {
    const std::uint64_t number = Get(bytes, at, 8);
    at += 8;
    return number;
  };
  record.inputs = next();
  record.options = next();
  record.output.node = next();
  record.output.size = next();
  record.output.modified = static_cast<std::int64_t>(next());
  record.output.changed = static_cast<std::int64_t>(next());
  record.noted = static_cast<std::int64_t>(next());
  record.name = bytes.substr(at, body - kFixedBody);
  return whole;
}

}  // namespace corvane::ledger
