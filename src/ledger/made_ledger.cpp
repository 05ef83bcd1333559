#include "ledger/made_ledger.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <random>
#include <system_error>

#include "ledger/fnv_digest.h"
#include "ledger/journal_record.h"
#include "platform/make_folder.h"

namespace corvane::ledger {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kJournalEnding = ".made";
constexpr std::size_t kReadBlock = 1 << 20;
// Notes kept before they are written: about 600 records, which a crash
// costs only their outputs' making again.
constexpr std::size_t kWriteBlock = 64 * 1024;

// The bytes the system names a path with: UTF-16 units on Windows.
std::string_view NameBytes(const fs::path& path) {
  const fs::path::string_type& name = path.native();
  return {reinterpret_cast<const char*>(name.data()), name.size() * sizeof(fs::path::value_type)};
}

FnvDigest& AddVersion(FnvDigest& digest, const platform::FileVersion& version) {
  return digest.Add(version.node)
      .Add(version.size)
      .Add(static_cast<std::uint64_t>(version.modified))
      .Add(static_cast<std::uint64_t>(version.changed));
}

// Spreads the digest's bits into the low ones, which pick the table's slot.
std::uint64_t Spread(std::uint64_t value) {
  value ^= value >> 33;
  value *= 0xFF51AFD7ED558CCDULL;
  value ^= value >> 33;
  value *= 0xC4CEB9FE1A85EC53ULL;
  value ^= value >> 33;
  return value;
}

std::uint64_t KeyOf(std::string_view name) {
  const std::uint64_t key = Spread(FnvDigest().Add(name).value());
  return key == 0 ? 1 : key;
}

std::uint64_t MadeOf(std::uint64_t inputs, std::uint64_t options, const platform::FileVersion& output) {
  FnvDigest digest;
  const std::uint64_t made = AddVersion(digest.Add(inputs).Add(options), output).value();
  return made == 0 ? 1 : made;  // 0 is kept for not mixed
}

// Letters, digits and . _ - only, so that a tag names a file on any system.
std::string FileNamePart(std::string_view tag) {
  std::string part;
  for (const char c : tag.substr(0, 64)) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                       c == '_' || c == '-';
    part.push_back(plain ? c : '_');
  }
  return part.empty() ? "batch" : part;
}

// Names no other process picks, on this machine or another: a random
// device alone may repeat itself from one start to the next on some systems.
std::string UniquePart() {
  std::random_device device;
  const auto now = static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());
  const auto ticks = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  const std::uint64_t value = Spread((std::uint64_t{device()} << 32 | device()) ^ now ^ Spread(ticks));
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
  return text;
}

}  // namespace

std::uint64_t OptionsDigest(std::string_view serialised) { return FnvDigest().Add(serialised).value(); }

MadeFrom MadeFromVersions(const fs::path& first, const platform::FileVersion& firstVersion, const fs::path& second,
                          const platform::FileVersion& secondVersion, std::uint64_t options) {
  FnvDigest digest;
  // Each name's length first: no two pairs of names run into one string.
  digest.Add(NameBytes(first).size()).Add(NameBytes(first));
  AddVersion(digest, firstVersion);
  digest.Add(NameBytes(second).size()).Add(NameBytes(second));
  AddVersion(digest, secondVersion);
  return {digest.value(), options};
}

std::optional<MadeFrom> MadeFromNow(const fs::path& first, const fs::path& second, std::uint64_t options) {
  const auto firstVersion = platform::VersionOf(first);
  const auto secondVersion = platform::VersionOf(second);
  if (!firstVersion || !secondVersion) return std::nullopt;
  return MadeFromVersions(first, *firstVersion, second, *secondVersion, options);
}

MadeLedger::MadeLedger(const platform::Argument& folder, std::string_view tag)
    : folder_(folder), folderPath_(platform::FilePath(folder.path->c_str()).value_or("")), tag_(FileNamePart(tag)) {}

MadeLedger::~MadeLedger() {
  if (journal_ >= 0) platform::CloseFile(journal_);
}

std::unique_ptr<MadeLedger> MadeLedger::Open(const platform::Argument& folder, std::string_view tag,
                                             std::string& error, Reading reading) {
  if (!folder.path || !platform::FilePath(folder.path->c_str())) {
    error = "cannot read the ledger " + folder.text + ": the system cannot name it";
    return nullptr;
  }
  std::unique_ptr<MadeLedger> ledger(new MadeLedger(folder, tag));
  std::error_code problem;
  fs::directory_iterator entries(ledger->folderPath_, problem);
  if (problem == std::errc::no_such_file_or_directory) return ledger;
  const bool readJournals = reading == Reading::Journals;
  for (; !problem && readJournals && entries != fs::directory_iterator(); entries.increment(problem)) {
    const fs::path& journal = entries->path();
    const bool named = journal.extension() == fs::path(kJournalEnding);
    if (named && entries->is_regular_file(problem) && !ledger->Read(journal, error)) return nullptr;
  }
  if (problem) {
    error = "cannot read the ledger " + folder.text + ": " + problem.message();
    return nullptr;
  }
  return ledger;
}

bool MadeLedger::Read(const fs::path& journal, std::string& error) {
  std::ifstream file(journal, std::ios::binary);
  const auto fail = [&] {
    error = "cannot read the ledger " + folder_.text + "/" + journal.filename().string() + ": " +
            std::strerror(errno);
    return false;
  };
  if (!file) return fail();
  std::string bytes;
  std::size_t start = 0;  // of the first record not yet read
  bool begun = false;
  for (;;) {
    bytes.erase(0, start);
    start = 0;
    const std::size_t kept = bytes.size();
    bytes.resize(kept + kReadBlock);
    file.read(bytes.data() + kept, kReadBlock);
    bytes.resize(kept + static_cast<std::size_t>(file.gcount()));
    if (file.bad()) return fail();
    if (!begun) {
      if (bytes.size() < kJournalStart.size() && !file.eof()) continue;
      // Not a journal, or one of another format: it tells of nothing.
      if (!std::string_view(bytes).starts_with(kJournalStart)) return true;
      start = kJournalStart.size();
      begun = true;
    }
    JournalRecord record;
    for (std::size_t size; (size = ReadRecord(std::string_view(bytes).substr(start), record)) != 0;) {
      // Damage is at the end, where a crash cut a record; nothing after it is trusted.
      if (size == kDamaged) return true;
      start += size;
      table_.Keep({KeyOf(record.name), record.mixed ? MadeOf(record.inputs, record.options, record.output) : 0,
                   record.noted});
    }
    if (file.eof()) return true;  // what is left is a cut record
  }
}

Verdict MadeLedger::Judge(const fs::path& output, const MadeFrom& from) const {
  const MadeEntry* entry = table_.Find(KeyOf(NameBytes(output)));
  if (entry == nullptr) return Verdict::kUnknown;
  if (entry->made == 0) return Verdict::kUnmixed;
  const auto version = platform::VersionOf(output);
  if (!version || MadeOf(from.inputs, from.options, *version) != entry->made) return Verdict::kChanged;
  return Verdict::kUpToDate;
}

bool MadeLedger::Note(const fs::path& output, const MadeFrom& from, bool mixed) {
  const auto noted = std::chrono::duration_cast<std::chrono::nanoseconds>(
      std::chrono::system_clock::now().time_since_epoch());
  JournalRecord record{mixed, from.inputs, from.options, platform::VersionOf(output).value_or(platform::FileVersion{}),
                       noted.count(), NameBytes(output)};
  std::lock_guard lock(mutex_);
  if (!error_.empty()) return false;  // told once; the rest are made again next time
  if (journal_ < 0) {
    if (!StartJournal()) return false;
    pending_ = kJournalStart;
  }
  AppendRecord(record, pending_);
  // Written a block at a time, not a call a pair: many workers note at once.
  return pending_.size() < kWriteBlock || WritePending();
}

bool MadeLedger::WritePending() {
  const platform::ConstBuffer piece{pending_.data(), pending_.size()};
  const int problem = pending_.empty() ? 0 : platform::WriteAll(journal_, {&piece, 1});
  pending_.clear();
  if (problem != 0) return Fail("cannot write the ledger " + journalText_ + ": " + std::strerror(problem));
  return true;
}

bool MadeLedger::StartJournal() {
  if (const auto problem = platform::MakeFolder(folder_)) return Fail(*problem);
  for (int tries = 0; tries < 8; ++tries) {
    const std::string name = tag_ + "." + UniquePart() + std::string(kJournalEnding);
    journal_ = platform::CreateAppendedFile(folderPath_ / name);
    journalText_ = folder_.text + "/" + name;
    if (journal_ >= 0) return true;
    if (errno != EEXIST) break;
  }
  return Fail("cannot write the ledger " + journalText_ + ": " + std::strerror(errno));
}

bool MadeLedger::Flush() {
  std::lock_guard lock(mutex_);
  if (journal_ < 0) return error_.empty();
  // Not synced: a note lost to a power cut only has its output made again,
  // as the output it tells of may be lost with it, and is looked at anyway.
  WritePending();
  const int problem = platform::CloseFile(journal_);
  journal_ = -1;
  if (problem != 0) {
    return Fail("cannot write the ledger " + journalText_ + ": " + std::strerror(problem));
  }
  return error_.empty();
}

bool MadeLedger::Fail(std::string error) {
  if (error_.empty()) error_ = std::move(error);
  return false;
}

std::string MadeLedger::error() const {
  std::lock_guard lock(mutex_);
  return error_;
}

}  // namespace corvane::ledger
