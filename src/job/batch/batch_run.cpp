#include "job/batch/batch_run.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <new>
#include <optional>
#include <shared_mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "convert/format_conversion.h"
#include "job/job_messages.h"
#include "platform/make_folder.h"
#include "platform/output_file.h"
#include "platform/usable_cpus.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// How often the running thread looks at the stop and tells the watcher.
constexpr std::chrono::milliseconds kTurn{100};

// How long a stop waits for the outputs being written to land, so the
// counts it tells are what is on disk; well within a second with the turn.
constexpr std::chrono::milliseconds kEndingWait{600};

// The pairs of shard `index` (from 0) of `count`, out of `pairs` in all.
std::uint64_t ShardSize(std::uint64_t pairs, std::uint64_t index, std::uint64_t count) {
  return pairs / count + (index < pairs % count ? 1 : 0);
}

// The folder of each output that is not there yet is made, as mkdir -p
// makes it; a worker remembers the last it made or found, so a list of
// outputs in a few folders costs no more than a look per folder.
std::optional<std::string> FolderFor(const Argument& output, const fs::path& path, fs::path& lastFolder) {
  fs::path folder = path.parent_path();
  if (folder.empty() || folder == lastFolder) return std::nullopt;
  if (auto problem = platform::MakeFolderOf(output)) return problem;
  lastFolder = std::move(folder);
  return std::nullopt;
}

std::string LedgerTag(const BatchPlan& plan) {
  if (plan.shardCount <= 1) return "batch";
  return "shard-" + std::to_string(plan.shardIndex + 1) + "-of-" + std::to_string(plan.shardCount);
}

class Running {
 public:
  Running(PairList& pairs, const BatchPlan& plan, std::uint64_t total, SecondCache& seconds,
          ledger::MadeLedger& ledger, BatchWatcher& watcher)
      : pairs_(pairs), plan_(plan), total_(total), seconds_(seconds), ledger_(ledger), watcher_(watcher) {}

  BatchCounts Go() {
    std::vector<std::jthread> workers;
    const std::size_t wanted = std::max<std::uint64_t>(1, std::min<std::uint64_t>(plan_.jobs, total_));
    for (std::size_t i = 0; i < wanted; ++i) {
      try {
        workers.emplace_back([this] { Work(); });
      } catch (const std::system_error&) {
        break;  // the system gives no more threads: fewer pairs at once
      }
    }
    if (workers.empty()) {
      Work();  // not even one: this thread does it all, with no turns
    } else {
      Follow(workers.size());
      workers.clear();  // joins them
    }
    if (plan_.plan.Stopped()) Stop();
    BatchCounts counts = Counts();
    counts.stopped = stopped_;
    if (!ledger_.Flush()) counts.ledgerError = ledger_.error();
    return counts;
  }

 private:
  // Watches for the stop and tells the turns until every worker is done.
  void Follow(std::size_t workers) {
    std::unique_lock lock(finishMutex_);
    while (finished_ < workers) {
      lock.unlock();
      watcher_.Turn(done_.load());
      lock.lock();
      finishedChanged_.wait_for(lock, kTurn);
      if (plan_.plan.Stopped()) {
        lock.unlock();
        Stop();
        lock.lock();
      }
    }
  }

  // No new pair starts; the watcher is told once, with no output being
  // made, committed or counted while it looks (bounded, for a worker held
  // by an OUTPUT that is a FIFO nobody reads).
  void Stop() {
    if (stopped_) return;
    stopped_ = true;
    ending_ = true;
    {
      std::lock_guard slots(slotMutex_);
      slotFreed_.notify_all();
    }
    std::unique_lock changing(changingOutputs_, std::defer_lock);
    static_cast<void>(changing.try_lock_for(kEndingWait));
    BatchCounts counts = Counts();
    counts.stopped = true;
    // The watcher may end the process: what was made is in the ledger first.
    if (!ledger_.Flush()) counts.ledgerError = ledger_.error();
    watcher_.Stopping(counts, done_.load());
  }

  void Work() {
    fs::path lastFolder;
    while (const auto taken = Take()) {
      const auto& [place, pair] = *taken;
      // From the making of the output to its count: what a stop counts is what is on disk.
      std::shared_lock changing(changingOutputs_, std::defer_lock);
      std::optional<JobEnd> end;
      bool upToDate = false;
      try {
        end = Mix(pair, changing, upToDate, lastFolder);
        if (!end) break;  // stopped
      } catch (const std::bad_alloc&) {
        end = JobEnd{JobStatus::Failed, CORVANE_FILE_NONE, CORVANE_REASON_NONE, {}};
        try {
          end->lines.push_back("out of memory");
        } catch (const std::bad_alloc&) {
        }
      }
      watcher_.PairDone(place, pair, *end, upToDate);
      Count(*end, upToDate);
    }
    std::lock_guard lock(finishMutex_);
    ++finished_;
    finishedChanged_.notify_all();
  }

  // The next pair of the shard, with its place in the list, unless the work
  // is ending. No more than the check counted: lines added since were never checked.
  std::optional<std::pair<std::uint64_t, Pair>> Take() {
    std::lock_guard lock(listMutex_);
    while (!listEnded_ && !ending_ && !plan_.plan.Stopped() && taken_ < total_) {
      std::optional<Pair> pair;
      try {
        pair = pairs_.Next();
      } catch (const std::bad_alloc&) {
        listEnded_ = true;
        ListFailed("out of memory while reading the list");
        return std::nullopt;
      }
      if (!pair) {
        // A list that changed since it was checked, or a disk that failed.
        listEnded_ = true;
        if (!pairs_.error().empty()) ListFailed(pairs_.error());
        return std::nullopt;
      }
      const std::uint64_t place = place_++;
      if (place % plan_.shardCount == plan_.shardIndex) {
        ++taken_;
        return std::pair{place, std::move(*pair)};
      }
    }
    return std::nullopt;
  }

  void ListFailed(const std::string& line) {
    watcher_.ListFailed(line);
    ++failed_;
    ++done_;
  }

  // The pair's end; nothing when a stop came before its output was begun.
  std::optional<JobEnd> Mix(const Pair& pair, std::shared_lock<std::shared_timed_mutex>& changing, bool& upToDate,
                            fs::path& lastFolder) {
    const auto first = platform::FilePath(pair.first.path->c_str());
    const auto second = platform::FilePath(pair.second.path->c_str());
    const auto output = platform::FilePath(pair.output.path->c_str());
    // The pair's own controls over the plan's, checked before any pair ran;
    // they shape its bytes, so they are in its digest too.
    std::optional<Plan> own;
    if (!pair.controls.empty()) SetControls(own.emplace(plan_.plan).controls, pair.controls);
    const Plan& plan = own ? *own : plan_.plan;
    const std::uint64_t digest = own ? ShapingDigest(plan) : digest_;
    // Looked at before the inputs are read: an input changed while it is
    // read leaves a note that no longer matches it, and is made again.
    const auto from = first && second ? ledger::MadeFromNow(*first, *second, digest) : std::nullopt;
    if (plan_.update && from && output && ledger_.UpToDate(*output, *from)) {
      upToDate = true;
      return JobEnd{};
    }
    const std::shared_ptr<const LoadedSecond> loaded = seconds_.Get(*pair.second.path);
    const SecondConversion* conversion = plan_.plan.convert ? &conversion_ : nullptr;
    const PairControls placing{plan.controls, {pair.first.text, pair.second.text, pair.output.text}};
    if (plan_.dryRun) {
      const MixJob job(pair.first.path->c_str(), *loaded, conversion, MixJob::FormatsOnly{});
      return Ended(job, pair, 0, SkipsUnmixed(job, plan));
    }
    MixJob job(pair.first.path->c_str(), *loaded, conversion, &placing);
    const bool skipped = SkipsUnmixed(job, plan);
    int outputError = 0;
    // As write: OUTPUT is not replaced when FIRST cannot be read.
    if (job.FirstLoaded() && !skipped) {
      if (auto problem = output ? FolderFor(pair.output, *output, lastFolder) : std::nullopt) {
        return JobEnd{JobStatus::Failed, CORVANE_FILE_OUTPUT, CORVANE_REASON_WRITE_ERROR, {std::move(*problem)}};
      }
      if (!Save(job, pair.output, outputError, changing)) return std::nullopt;
    }
    JobEnd end = Ended(job, pair, outputError, skipped);
    // A pair that failed wrote nothing: the note of what stands at OUTPUT, if any, still tells of it.
    if (from && output && end.status != JobStatus::Failed) ledger_.Note(*output, *from, end.status == JobStatus::Mixed);
    return end;
  }

  JobEnd Ended(const MixJob& job, const Pair& pair, int outputError, bool skipped) const {
    if (job.problems().empty()) return EndOf(job, {});
    return EndOf(job, JobMessages(job, {pair.first, pair.second, pair.output.text, outputError, skipped},
                                  plan_.plan.words));
  }

  // Writes the mix, unless the work is ending first; `changing` stays held.
  bool Save(MixJob& job, const Argument& output, int& outputError,
            std::shared_lock<std::shared_timed_mutex>& changing) {
    if (!TakeSlot()) return false;
    changing.lock();
    if (ending_) {
      FreeSlot();
      return false;
    }
    {
      // Most of a batch's outputs are new files in a few folders: looked at
      // only if they turn out not to be.
      platform::OutputFile file(output.path->c_str(), platform::Staging::CommitFirst);
      job.Save(file);
      outputError = file.error();
    }
    FreeSlot();
    return true;
  }

  // Every temporary must have its slot in the table a signal's ending walks.
  bool TakeSlot() {
    std::unique_lock lock(slotMutex_);
    slotFreed_.wait(lock, [this] { return ending_ || openOutputs_ < platform::kLiveTemporarySlots; });
    if (ending_) return false;
    ++openOutputs_;
    return true;
  }

  void FreeSlot() {
    std::lock_guard lock(slotMutex_);
    --openOutputs_;
    slotFreed_.notify_one();
  }

  void Count(const JobEnd& end, bool upToDate) {
    if (upToDate) {
      ++upToDate_;
    } else {
      switch (end.status) {
        case JobStatus::Mixed: ++written_; break;
        case JobStatus::Unmixed: ++unmixed_; break;
        default: ++failed_; break;
      }
    }
    ++done_;
  }

  BatchCounts Counts() const {
    return {written_.load(), unmixed_.load(), failed_.load(), upToDate_.load(), false, {}};
  }

  PairList& pairs_;
  const BatchPlan& plan_;
  const std::uint64_t total_;
  SecondCache& seconds_;
  ledger::MadeLedger& ledger_;
  BatchWatcher& watcher_;
  const FormatConversion conversion_;  // shared by the workers, which only read it
  const std::uint64_t digest_ = ShapingDigest(plan_.plan);

  std::mutex listMutex_;  // over pairs_ and what follows
  std::uint64_t place_ = 0;  // of the next pair in the whole list
  std::uint64_t taken_ = 0;  // pairs of the shard handed out
  bool listEnded_ = false;

  std::atomic<bool> ending_{false};
  bool stopped_ = false;  // the running thread's own
  // Shared by a worker making or letting go of an output; taken alone by a stop.
  std::shared_timed_mutex changingOutputs_;
  std::mutex slotMutex_;
  std::condition_variable slotFreed_;
  std::size_t openOutputs_ = 0;

  std::atomic<std::uint64_t> written_{0}, unmixed_{0}, failed_{0}, upToDate_{0}, done_{0};
  std::mutex finishMutex_;
  std::condition_variable finishedChanged_;
  std::size_t finished_ = 0;
};

}  // namespace

std::size_t DefaultJobs() { return platform::UsableCpus(); }

std::string SummaryText(const BatchCounts& counts) {
  std::string text = std::to_string(counts.written) + " written, " + std::to_string(counts.unmixed) + " unmixed, " +
                     std::to_string(counts.failed) + " failed";
  if (counts.upToDate > 0) text += ", " + std::to_string(counts.upToDate) + " up to date";
  return text;
}

JobStatus WorstOf(const BatchCounts& counts) {
  if (counts.failed > 0) return JobStatus::Failed;
  if (counts.unmixed > 0) return JobStatus::Unmixed;
  return JobStatus::Mixed;
}

// What decodes the SECONDs of a batch that converts: it holds nothing.
const FormatConversion kDecoding;

Batch::Batch(PairList& pairs, const BatchPlan& plan)
    : pairs_(pairs), plan_(plan), seconds_(std::max<std::size_t>(1, plan.jobs), plan.plan.convert ? &kDecoding : nullptr) {
  if (plan_.jobs == 0) plan_.jobs = 1;
  if (plan_.shardCount == 0) plan_.shardCount = 1;
}

CheckedPairs Batch::Check() {
  const CheckedPairs checked = CheckPairs(pairs_, [this](const Argument& second) {
    return WhySecondCannotBeMixed(seconds_, second, plan_.plan.words);
  });
  if (!checked.error.empty()) return checked;
  std::string error;
  // Only --update judges an output by what earlier runs noted.
  const ledger::Reading reading = plan_.update ? ledger::Reading::Journals : ledger::Reading::FolderOnly;
  ledger_ = ledger::MadeLedger::Open(plan_.ledger, LedgerTag(plan_), error, reading);
  if (!ledger_) return {0, error, false, CORVANE_FILE_NONE, CORVANE_REASON_READ_ERROR};
  pairs_.ExpectPairs(checked.count);
  total_ = ShardSize(checked.count, plan_.shardIndex, plan_.shardCount);
  return checked;
}

BatchCounts Batch::Run(BatchWatcher& watcher) {
  if (!ledger_) return {};  // not checked, or the check refused it
  return Running(pairs_, plan_, total_, seconds_, *ledger_, watcher).Go();
}

}  // namespace corvane
