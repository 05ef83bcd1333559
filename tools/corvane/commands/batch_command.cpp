// corvane batch [-j N] [--shard K/N] [--update] LIST
// corvane batch [-j N] [--shard K/N] [--update] --with SECOND --into FOLDER FIRST...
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
#include "job/record_line.h"
#include "messages/complain.h"
#include "messages/record_file.h"
#include "platform/audio_output.h"
#include "terminal/status_line.h"
#include "terminal/terminal.h"

namespace corvane::tool {
namespace {

// The batch told on stderr: each pair's lines, the progress line on a
// terminal, and on a signal the counts so far before the process ends by it.
class StderrWatcher final : public BatchWatcher {
 public:
  StderrWatcher(std::uint64_t total, bool progress, bool quiet, RecordFile* record)
      : total_(total), progress_(progress), quiet_(quiet), record_(record) {}

  void PairDone(std::uint64_t, const Pair& pair, const JobEnd& end, bool upToDate) override {
    if (record_ != nullptr && !upToDate && !record_->Add(RecordLine(pair.output.text, end))) {
      recordFailed_ = true;
    }
    std::string text;
    for (const std::string& line : end.lines) text += "corvane: " + pair.where + ": " + line + "\n";
    if (const std::string clipped = ClippedText(end); !clipped.empty()) {
      text += "corvane: " + pair.output.text + ": " + clipped + "\n";
    }
    if (!text.empty()) Write(text);
  }

  bool recordFailed() const { return recordFailed_; }

  void ListFailed(const std::string& line) override { Write("corvane: " + line + "\n"); }

  // Takes the line off for good, before the counts are told.
  void Finished() {
    std::lock_guard output(outputMutex_);
    line_.Clear();
  }

  void Turn(std::uint64_t done) override {
    if (!progress_) return;
    std::lock_guard output(outputMutex_);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start_;
    if (line_.Due()) line_.Draw(ProgressText(done, total_, elapsed.count(), line_.Width()));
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
  const bool progress_;
  const bool quiet_;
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
    pairs = OpenPairFile(invocation.files[0], error);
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
  Batch batch(*pairs, plan);
  const CheckedPairs checked = batch.Check();
  // A read cut by the signal is no fault of the list: the batch ends by it.
  if (const int signal = RecordedSignal()) EndBySignal(signal);
  if (!checked.error.empty()) {
    Complain(checked.error);
    return checked.usage ? kUsageError : kFailed;
  }
  if (options.into) {
    // As mkdir -p would: the folder and any of its parents that are missing.
    std::error_code error;
    std::filesystem::create_directories(platform::FilePath(options.into->path->c_str()).value_or(""), error);
    if (error) {
      Complain("cannot make the folder " + options.into->text + ": " + error.message());
      return kFailed;
    }
  }
  std::optional<RecordFile> record;
  if (invocation.record) {
    record.emplace(*invocation.record);
    if (!record->error().empty()) {
      Complain(record->error());
      return kFailed;
    }
  }
  StderrWatcher watcher(batch.total(), !invocation.quiet && IsTerminal(stderr), invocation.quiet,
                        record ? &*record : nullptr);
  const BatchCounts counts = batch.Run(watcher);
  watcher.Finished();
  if (!invocation.quiet) std::fprintf(stderr, "%s\n", SummaryText(counts).c_str());
  if (watcher.recordFailed()) {
    Complain(record->error());
    return kFailed;
  }
  return static_cast<int>(WorstOf(counts));
}

}  // namespace corvane::tool
