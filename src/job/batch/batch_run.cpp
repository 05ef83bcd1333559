#include "job/batch/batch_run.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <shared_mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "batch/batch_progress.h"
#include "messages/complain.h"
#include "cli/exit_status.h"
#include "messages/job_report.h"
#include "platform/output_file.h"
#include "job/batch/second_cache.h"
#include "cli/signals.h"
#include "terminal/status_line.h"

namespace corvane::tool {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// How often the main thread looks at the signals and redraws the line.
constexpr std::chrono::milliseconds kTurn{100};

// How long the ending waits for the outputs being written to land, so the
// counts it tells are what is on disk; well within a second with the turn.
constexpr std::chrono::milliseconds kEndingWait{600};

enum class Outcome { Written, Unmixed, Failed, UpToDate, Stopped };

Outcome OutcomeOf(const MixJob& job) {
  switch (StatusOf(job)) {
    case kDone: return Outcome::Written;
    case kSecondNotMixed: return Outcome::Unmixed;
    default: return Outcome::Failed;
  }
}

// As make and cp -u judge: OUTPUT changed after both inputs, to the
// nanosecond where the file system keeps them.
bool UpToDate(const Pair& pair) {
  std::error_code error;
  // FilePath keeps the bytes of a name that is not UTF-8.
  const auto output = fs::last_write_time(platform::FilePath(pair.output.path->c_str()).value_or(""), error);
  if (error) return false;
  for (const Argument* input : {&pair.first, &pair.second}) {
    const auto time = fs::last_write_time(platform::FilePath(input->path->c_str()).value_or(""), error);
    if (error || time >= output) return false;
  }
  return true;
}

class Run {
 public:
  Run(PairList& pairs, const BatchPlan& plan, bool quiet)
      : pairs_(pairs), plan_(plan), quiet_(quiet), seconds_(plan.jobs) {}

  BatchCounts Go() {
    std::vector<std::jthread> workers;
    const std::size_t wanted = std::max<std::uint64_t>(1, std::min<std::uint64_t>(plan_.jobs, plan_.total));
    for (std::size_t i = 0; i < wanted; ++i) {
      try {
        workers.emplace_back([this] { Work(); });
      } catch (const std::system_error&) {
        break;  // the system gives no more threads: fewer pairs at once
      }
    }
    if (workers.empty()) {
      Work();  // not even one: this thread does it all, with no progress line
    } else {
      Follow(workers.size());
      workers.clear();  // joins them
    }
    if (const int signal = RecordedSignal()) End(signal);
    return Counts();
  }

 private:
  // Watches for signals and redraws the progress line until every worker is done.
  void Follow(std::size_t workers) {
    const Clock::time_point start = Clock::now();
    std::unique_lock lock(finishMutex_);
    while (finished_ < workers) {
      if (plan_.progress) {
        lock.unlock();
        Draw(Clock::now() - start);
        lock.lock();
      }
      finishedChanged_.wait_for(lock, kTurn);
      if (const int signal = RecordedSignal()) {
        lock.unlock();
        End(signal);
      }
    }
  }

  void Draw(std::chrono::duration<double> elapsed) {
    std::lock_guard output(outputMutex_);
    if (line_.Due()) line_.Draw(ProgressText(done_.load(), plan_.total, elapsed.count(), line_.Width()));
  }

  [[noreturn]] void End(int signal) {
    ending_ = true;
    {
      std::lock_guard slots(slotMutex_);
      slotFreed_.notify_all();
    }
    // Held until the process is gone: no output is being made, committed
    // or counted while the counts are told and the temporaries removed. A
    // worker held past the bound (an OUTPUT that is a FIFO nobody reads)
    // does not keep the batch from ending.
    std::unique_lock changing(changingOutputs_, std::defer_lock);
    static_cast<void>(changing.try_lock_for(kEndingWait));
    std::unique_lock output(outputMutex_);
    line_.Clear();
    if (!quiet_) {
      const std::uint64_t done = done_.load();
      const std::uint64_t left = plan_.total > done ? plan_.total - done : 0;
      std::fprintf(stderr, "%s; stopped by signal %d, %llu not done\n", SummaryText(Counts()).c_str(), signal,
                   static_cast<unsigned long long>(left));
    }
    EndBySignal(signal);
  }

  void Work() {
    while (const auto pair = Take()) {
      // From the making of the output to its count: what the ending counts is what is on disk.
      std::shared_lock changing(changingOutputs_, std::defer_lock);
      ComplaintsKept complaints(pair->where + ": ");
      Outcome outcome = Outcome::Failed;
      try {
        outcome = Mix(*pair, changing);
      } catch (const std::bad_alloc&) {
        Complain("out of memory");
      }
      if (outcome == Outcome::Stopped) break;
      Tell(complaints.lines, outcome);
    }
    std::lock_guard lock(finishMutex_);
    ++finished_;
    finishedChanged_.notify_all();
  }

  // The next pair of the shard, unless the work is ending. No more than
  // the check counted: lines added since were never checked.
  std::optional<Pair> Take() {
    std::lock_guard lock(listMutex_);
    while (!listEnded_ && !ending_ && RecordedSignal() == 0 && taken_ < plan_.total) {
      std::optional<Pair> pair;
      try {
        pair = pairs_.Next();
      } catch (const std::bad_alloc&) {
        listEnded_ = true;
        Tell({"corvane: out of memory while reading the list\n"}, Outcome::Failed);
        return std::nullopt;
      }
      if (!pair) {
        // A list that changed since it was checked, or a disk that failed.
        listEnded_ = true;
        if (!pairs_.error().empty()) Tell({"corvane: " + pairs_.error() + "\n"}, Outcome::Failed);
        return std::nullopt;
      }
      if (place_++ % plan_.shardCount == plan_.shardIndex) {
        ++taken_;
        return pair;
      }
    }
    return std::nullopt;
  }

  Outcome Mix(const Pair& pair, std::shared_lock<std::shared_timed_mutex>& changing) {
    if (plan_.update && UpToDate(pair)) return Outcome::UpToDate;
    const std::shared_ptr<const LoadedSecond> second = seconds_.Get(*pair.second.path);
    MixJob job(pair.first.path->c_str(), *second, plan_.conversion);
    int outputError = 0;
    // As write: OUTPUT is not replaced when FIRST cannot be read.
    if (job.FirstLoaded() && !Save(job, pair.output, outputError, changing)) return Outcome::Stopped;
    Report(job, {pair.first, pair.second, pair.output.text, outputError});
    return OutcomeOf(job);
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

  // Every temporary must have its slot in the table the ending walks.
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

  void Tell(const std::vector<std::string>& lines, Outcome outcome) {
    if (!lines.empty()) {
      std::lock_guard output(outputMutex_);
      line_.Clear();  // drawn again on the next turn
      for (const std::string& line : lines) std::fputs(line.c_str(), stderr);
    }
    switch (outcome) {
      case Outcome::Written: ++written_; break;
      case Outcome::Unmixed: ++unmixed_; break;
      case Outcome::Failed: ++failed_; break;
      case Outcome::UpToDate: ++upToDate_; break;
      case Outcome::Stopped: return;
    }
    ++done_;
  }

  BatchCounts Counts() const { return {written_.load(), unmixed_.load(), failed_.load(), upToDate_.load()}; }

  PairList& pairs_;
  const BatchPlan& plan_;
  const bool quiet_;
  SecondCache seconds_;

  std::mutex listMutex_;  // over pairs_ and what follows
  std::uint64_t place_ = 0;  // of the next pair in the whole list
  std::uint64_t taken_ = 0;  // pairs of the shard handed out
  bool listEnded_ = false;

  std::atomic<bool> ending_{false};
  // Shared by a worker making or letting go of an output; taken alone by the ending.
  std::shared_timed_mutex changingOutputs_;
  std::mutex slotMutex_;
  std::condition_variable slotFreed_;
  std::size_t openOutputs_ = 0;

  std::mutex outputMutex_;  // over stderr and the line
  StatusLine line_;

  std::atomic<std::uint64_t> written_{0}, unmixed_{0}, failed_{0}, upToDate_{0}, done_{0};
  std::mutex finishMutex_;
  std::condition_variable finishedChanged_;
  std::size_t finished_ = 0;
};

}  // namespace

std::string SummaryText(const BatchCounts& counts) {
  std::string text = std::to_string(counts.written) + " written, " + std::to_string(counts.unmixed) + " unmixed, " +
                     std::to_string(counts.failed) + " failed";
  if (counts.upToDate > 0) text += ", " + std::to_string(counts.upToDate) + " up to date";
  return text;
}

BatchCounts RunPairs(PairList& pairs, const BatchPlan& plan, bool quiet) { return Run(pairs, plan, quiet).Go(); }

}  // namespace corvane::tool
