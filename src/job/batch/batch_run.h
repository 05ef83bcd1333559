// A batch: the pairs of a list mixed on a pool of worker threads, each as a
// single write would mix it, with each SECOND read once for the pairs that
// share it. The tool's `batch` and the module's batch run it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "job/batch/pair_check.h"
#include "job/batch/pair_list.h"
#include "job/batch/second_cache.h"
#include "job/job.h"
#include "ledger/made_ledger.h"

namespace corvane {

// Where the ledger is unless a face names another folder.
inline constexpr std::string_view kDefaultLedger = ".corvane-made";

struct BatchPlan {
  Plan plan;                     // every pair's
  std::size_t jobs = 1;          // pairs at once
  std::uint64_t shardIndex = 0;  // takes the pairs whose place in the list, from 0, is this modulo shardCount
  std::uint64_t shardCount = 1;
  // Leave a pair whose OUTPUT the ledger says was made, mixed, from these
  // inputs as they are now and this plan's options, and not changed since.
  bool update = false;
  // Read nothing but the list, the SECONDs and each FIRST's header, and
  // write nothing: each pair ends as it would, but for what only its samples tell.
  bool dryRun = false;
  // The folder of journals that says how each output was made: every run
  // notes what it wrote there. Relative names are the current folder's, as
  // are the list's own, so shards that share the list share it.
  Argument ledger = platform::ArgumentFromText(std::string(kDefaultLedger));
};

struct BatchCounts {
  std::uint64_t written = 0;
  std::uint64_t unmixed = 0;  // FIRST went out without SECOND
  std::uint64_t failed = 0;
  std::uint64_t upToDate = 0;
  bool stopped = false;       // the plan's stop ended it before every pair was done
  // Why some notes may be missing from the ledger: their outputs are made
  // again by the next --update, and nothing else is wrong.
  std::string ledgerError;
};

// Pairs at once when a face names no number: one for each CPU.
std::size_t DefaultJobs();

// "1998 written, 1 unmixed, 1 failed", and how many were up to date if any.
std::string SummaryText(const BatchCounts& counts);

// The worst status of the pairs counted.
JobStatus WorstOf(const BatchCounts& counts);

// What a face hears of a running batch.
class BatchWatcher {
 public:
  virtual ~BatchWatcher() = default;
  // A pair is done (`place`: its place in the whole list, from 0): from the
  // worker that ran it, with no lock of the batch held; several at once.
  virtual void PairDone(std::uint64_t place, const Pair& pair, const JobEnd& end, bool upToDate) = 0;
  // The list failed while it was read again (it changed since it was
  // checked, or the disk failed); `line` says so. No more pairs are taken.
  virtual void ListFailed(const std::string& line) = 0;
  // About ten times a second on the thread that runs the batch.
  virtual void Turn(std::uint64_t done) { static_cast<void>(done); }
  // The plan's stop is seen: no pair starts any more, and the outputs in
  // flight have landed, or a bound has passed for those that hang. Called
  // with every output held still, on the thread that runs the batch.
  virtual void Stopping(const BatchCounts& counts, std::uint64_t done) {
    static_cast<void>(counts);
    static_cast<void>(done);
  }
};

class Batch {
 public:
  Batch(PairList& pairs, const BatchPlan& plan);

  // The first reading, before any work: every pair must be one, no two may
  // write one OUTPUT, each SECOND must load and be one that can mix, and
  // the ledger must be read; the SECONDs are kept for the run. Sets the
  // pairs of the shard to run.
  CheckedPairs Check();
  // The pairs of the shard that Check let through. Returns once every
  // worker has finished, also after a stop.
  BatchCounts Run(BatchWatcher& watcher);

  std::uint64_t total() const { return total_; }  // pairs of the shard, once checked

 private:
  PairList& pairs_;
  BatchPlan plan_;
  SecondCache seconds_;
  std::unique_ptr<ledger::MadeLedger> ledger_;
  std::uint64_t total_ = 0;
};

}  // namespace corvane
