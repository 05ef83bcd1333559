// corvane batch [-j N] [--shard K/N] [--update] [--dry-run] [-0] LIST
// corvane batch [-j N] [--shard K/N] [--update] [--dry-run] --with SECOND --into FOLDER FIRST...
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <atomic>
#include <mutex>
#include <optional>
#include <system_error>

#include "batch/batch_progress.h"
#include "batch/pair_files.h"
#include "cli/commands.h"
#include "cli/exit_status.h"
#include "cli/signals.h"
#include "job/batch/batch_run.h"
#include "job/batch/pair_causes.h"
#include "job/record_line.h"
#include "messages/complain.h"
#include "messages/record_file.h"
#include "platform/audio_output.h"
#include "platform/make_folder.h"
#include "terminal/status_line.h"
#include "terminal/terminal.h"

namespace corvane::tool {
namespace {

// How often a plain progress line is written where stderr is not a
// terminal (a Slurm log, a file): every 10 s, or every 5 % of the pairs.
// Never more than one a second, and none in a batch done within one.
constexpr double kPlainEvery = 10.0;
constexpr double kPlainGap = 1.0;
constexpr std::uint64_t kPlainShares = 20;

// The batch told on stderr: the first pair of each cause as it ends and the
// rest of them at the end, once each, the progress line on a terminal or a
// plain line at a steady pace elsewhere, and on a signal the counts so far
// before the process ends by it. A dry run tells only the causes, at the end.
class StderrWatcher final : public BatchWatcher {
 public:
  StderrWatcher(std::uint64_t total, bool terminal, bool quiet, bool dryRun, RecordFile* record)
      : total_(total), terminal_(terminal), quiet_(quiet), dryRun_(dryRun), record_(record) {}

  void PairDone(std::uint64_t place, const Pair& pair, const JobEnd& end, bool upToDate) override {
    // Every pair that ran goes to the record, however its cause is told here.
    if (record_ != nullptr && !upToDate && !record_->Add(RecordLine(pair.output.text, end))) {
      recordFailed_ = true;
    }
    std::string text;
    if (!end.lines.empty() && causes_.Add(place, pair, end) && !dryRun_) {
      text += "corvane: " + PairText(pair, end) + "\n";
    }
    if (const std::string clipped = ClippedText(end); !clipped.empty() && !dryRun_) {
      text += "corvane: " + pair.output.text + ": " + clipped + "\n";
    }
    if (!text.empty()) Write(text);
  }

  bool recordFailed() const { return recordFailed_; }

  void ListFailed(const std::string& line) override { Write("corvane: " + line + "\n"); }

  // Takes the line off for good, then tells each cause met more than once
  // (in a dry run, every cause), before the counts are told.
  void Finished() {
    std::lock_guard output(outputMutex_);
    line_.Clear();
    for (const PairCause& cause : causes_.Causes()) {
      const std::string kind = cause.status == JobStatus::Unmixed ? "unmixed" : "failed";
      if (dryRun_) {
        std::string text = "corvane: " + std::to_string(cause.count) + " would be " + kind + ", " + cause.first;
        if (cause.count > 1) text += " ... last " + cause.last;
        std::fputs((text + "\n").c_str(), stderr);
      } else if (cause.count > 1) {
        std::fprintf(stderr, "corvane: the same for %llu pairs in all (%s), the last %s\n",
                     static_cast<unsigned long long>(cause.count), kind.c_str(), cause.last.c_str());
      }
    }
  }

  void Turn(std::uint64_t done) override {
    if (quiet_ || dryRun_) return;
    std::lock_guard output(outputMutex_);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start_;
    if (terminal_) {
      if (line_.Due()) line_.Draw(ProgressText(done, total_, elapsed.count(), line_.Width()));
      return;
    }
    // A plain line, for a log: no bar, no redrawing.
    const std::uint64_t share = total_ == 0 ? kPlainShares : done * kPlainShares / total_;
    const double since = elapsed.count() - lastPlain_;
    if (done == total_ || since < kPlainGap || (since < kPlainEvery && share <= lastShare_)) return;
    lastPlain_ = elapsed.count();
    lastShare_ = share;
    std::fprintf(stderr, "corvane: %s\n", PlainProgressText(done, total_, elapsed.count()).c_str());
    std::fflush(stderr);
  }

  // Held until the process is gone: nothing more is written over the counts.
  [[noreturn]] void Stopping(const BatchCounts& counts, std::uint64_t done) override {
    std::unique_lock output(outputMutex_);
    line_.Clear();
    const int signal = RecordedSignal();
    if (!quiet_) {
      const std::uint64_t left = total_ > done ? total_ - done : 0;
      std::fprintf(stderr, "%s; stopped by signal %d, %llu not done\n", SummaryText(counts).c_str(), signal,
                   static_cast<unsigned long long>(left));
    }
    EndBySignal(signal);
  }

 private:
  void Write(const std::string& text) {
    std::lock_guard output(outputMutex_);
    line_.Clear();  // drawn again on the next turn
    std::fputs(text.c_str(), stderr);
  }

  const std::uint64_t total_;
  const bool terminal_;
  const bool quiet_;
  const bool dryRun_;
  PairCauses causes_;
  double lastPlain_ = 0;        // seconds in, of the last plain line
  std::uint64_t lastShare_ = 0;  // twentieths done at it
  RecordFile* record_;
  std::atomic<bool> recordFailed_{false};
  const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::mutex outputMutex_;  // over stderr and the line
  StatusLine line_;
};

}  // namespace

int RunBatch(const Invocation& invocation) {
  const BatchOptions& options = invocation.batch;
  std::unique_ptr<PairList> pairs;
  if (options.with) {
    pairs = OneSecondPairs(*options.with, *options.into, invocation.files);
  } else {
    std::string error;
    pairs = OpenPairFile(invocation.files[0], options.nullList, error);
    if (!pairs) {
      Complain(error);
      return kFailed;
    }
  }
  // Nothing is played: no audio output is opened, nor its library loaded.
  platform::ChooseNoAudioOutput();
  RecordSignals();

  BatchPlan plan;
  plan.plan = invocation.plan;
  plan.plan.stop = StopFlag();
  plan.jobs = options.jobs.value_or(DefaultJobs());
  plan.shardIndex = options.shardIndex - 1;
  plan.shardCount = options.shardCount;
  plan.update = options.update;
  plan.dryRun = options.dryRun;
  if (options.ledger) plan.ledger = *options.ledger;
  Batch batch(*pairs, plan);
  const CheckedPairs checked = batch.Check();
  // A read cut by the signal is no fault of the list: the batch ends by it.
  if (const int signal = RecordedSignal()) EndBySignal(signal);
  if (!checked.error.empty()) {
    Complain(checked.error);
    return checked.usage ? kUsageError : kFailed;
  }
  if (options.into && !options.dryRun) {
    // Made before the pairs, so that a folder that cannot be made is one message.
    if (const auto problem = platform::MakeFolder(*options.into)) {
      Complain(*problem);
      return kFailed;
    }
  }
  std::optional<RecordFile> record;
  // A dry run writes nothing, its record neither.
  if (invocation.record && !options.dryRun) {
    record.emplace(*invocation.record);
    if (!record->error().empty()) {
      Complain(record->error());
      return kFailed;
    }
  }
  StderrWatcher watcher(batch.total(), IsTerminal(stderr), invocation.quiet, options.dryRun,
                        record ? &*record : nullptr);
  const BatchCounts counts = batch.Run(watcher);
  watcher.Finished();
  if (!counts.ledgerError.empty()) {
    Complain(counts.ledgerError + "; the outputs it would have noted are made again by the next --update");
  }
  if (!invocation.quiet) {
    std::fprintf(stderr, "%s%s\n", options.dryRun ? "would be: " : "", SummaryText(counts).c_str());
  }
  if (watcher.recordFailed()) {
    Complain(record->error());
    return kFailed;
  }
  return static_cast<int>(WorstOf(counts));
}

}  // namespace corvane::tool
