// How each output of a batch was made, so that a rerun redoes what changed
// and only that: the names and versions of FIRST and SECOND, a digest of the
// options that shape the output's bytes, whether it was mixed, and the
// output as it was written. An output is up to date only when all of them
// are as they are now: an output changed or replaced since, one made from
// other inputs or options, one that went out unmixed, and one the ledger
// does not know are all made again.
//
// The ledger is a folder of journals, one for each process that wrote into
// it, each appended by its process alone and read by every later one. So
// shards on several machines share one ledger on a shared disk with no lock
// and no coordination, as they share the list, and a crash loses at worst
// the notes not yet written and a cut last record, which count for nothing
// (their outputs are made again).
// Nothing is ever rewritten in place. Where the folder is, the caller says.
//
// Versions are what the file system tells (node, size, times to the ns), as
// make and ninja judge: an input rewritten within the clock tick in which it
// was looked at, to the same size, is not seen. A FIFO or a device is never
// judged up to date, as an input or as an output. Each run that makes N
// outputs adds N records; a rerun with nothing to do adds none.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "ledger/made_table.h"
#include "platform/file.h"

namespace corvane::ledger {

// A digest of the caller's serialisation of every option that shapes an
// output's bytes (conversion, gain, placement, ...), stable from run to run.
std::uint64_t OptionsDigest(std::string_view serialised);

// What an output is made from: its inputs as they are now, and the options.
struct MadeFrom {
  std::uint64_t inputs = 0;
  std::uint64_t options = 0;
};

// From versions the caller took, each before the input was read: a SECOND
// shared by many pairs is looked at once, when it is loaded.
MadeFrom MadeFromVersions(const std::filesystem::path& first, const platform::FileVersion& firstVersion,
                          const std::filesystem::path& second, const platform::FileVersion& secondVersion,
                          std::uint64_t options);
// Both looked at now; nothing when either cannot be.
std::optional<MadeFrom> MadeFromNow(const std::filesystem::path& first, const std::filesystem::path& second,
                                    std::uint64_t options);

// Why an output is, or is not, up to date.
enum class Verdict {
  kUpToDate,
  kUnknown,  // no record of it
  kUnmixed,  // went out, or was left, without its SECOND
  kChanged,  // its inputs, the options or the output itself changed, or it is gone
};

// Whether Open reads the journals: only a run that judges needs what they
// hold, and they grow with every run that noted into the folder.
enum class Reading { Journals, FolderOnly };

class MadeLedger {
 public:
  // Reads every journal in `folder` (with Reading::FolderOnly, none: the
  // folder is only opened, and Judge knows no output); a folder that is not
  // there is an empty ledger. Notes go to a new journal of this process's
  // own, named after `tag` (the shard, say), made with the folder on the
  // first note: a run that notes nothing writes nothing. Null, with `error`
  // set, when the folder or a journal read cannot be read.
  static std::unique_ptr<MadeLedger> Open(const platform::Argument& folder, std::string_view tag, std::string& error,
                                          Reading reading = Reading::Journals);
  ~MadeLedger();
  MadeLedger(const MadeLedger&) = delete;
  MadeLedger& operator=(const MadeLedger&) = delete;

  // How `output`, named as the list names it, stands against a mix made
  // from `from` now. Judges by what the journals held at Open. Any number
  // of threads may ask at once.
  Verdict Judge(const std::filesystem::path& output, const MadeFrom& from) const;
  bool UpToDate(const std::filesystem::path& output, const MadeFrom& from) const {
    return Judge(output, from) == Verdict::kUpToDate;
  }

  // Writes down how `output` was made, once it is committed (or, not mixed
  // and not written, left as it was): `from` as taken before its inputs
  // were read. Notes reach the journal a block at a time, and all of them
  // at Flush: those a crash keeps from it are outputs made again next time.
  // False, with error() set, when the journal cannot be written; the
  // output is then made again next time. Threads may note at once.
  bool Note(const std::filesystem::path& output, const MadeFrom& from, bool mixed);

  // Writes the notes left and closes the journal; false, with error() set,
  // when they may not all be there.
  bool Flush();

  std::string error() const;
  // The outputs the journals told of.
  std::size_t known() const { return table_.size(); }

 private:
  MadeLedger(const platform::Argument& folder, std::string_view tag);
  bool Read(const std::filesystem::path& journal, std::string& error);
  bool StartJournal();  // under mutex_
  bool WritePending();  // under mutex_
  bool Fail(std::string error);  // under mutex_

  platform::Argument folder_;
  std::filesystem::path folderPath_;
  std::string tag_;
  MadeTable table_;

  mutable std::mutex mutex_;  // over what follows
  int journal_ = -1;
  std::string journalText_;   // its name, for messages
  std::string pending_;       // notes not yet written
  std::string error_;
};

}  // namespace corvane::ledger
