// corvane batch [-j N] [--shard K/N] [--update] LIST
// corvane batch [-j N] [--shard K/N] [--update] --with SECOND --into FOLDER FIRST...
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <thread>

#include "job/batch/batch_run.h"
#include "cli/commands.h"
#include "messages/complain.h"
#include "cli/exit_status.h"
#include "job/batch/pair_check.h"
#include "batch/pair_list.h"
#include "job/batch/shared_seconds.h"
#include "platform/audio_output.h"
#include "cli/signals.h"
#include "convert/format_conversion.h"
#include "terminal/terminal.h"

namespace corvane::tool {
namespace {

std::size_t DefaultJobs() { return std::max(1u, std::thread::hardware_concurrency()); }

// The pairs of shard `index` (from 0) of `count`, out of `pairs` in all.
std::uint64_t ShardSize(std::uint64_t pairs, std::uint64_t index, std::uint64_t count) {
  return pairs / count + (index < pairs % count ? 1 : 0);
}

int WorstOf(const BatchCounts& counts) {
  if (counts.failed > 0) return kFailed;
  if (counts.unmixed > 0) return kSecondNotMixed;
  return kDone;
}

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

  const CheckedPairs checked = CheckPairs(*pairs, WhySecondCannotBeMixed);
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
  pairs->ExpectPairs(checked.count);
  BatchPlan plan;
  plan.jobs = options.jobs.value_or(DefaultJobs());
  plan.shardIndex = options.shardIndex - 1;
  plan.shardCount = options.shardCount;
  plan.total = ShardSize(checked.count, plan.shardIndex, plan.shardCount);
  plan.update = options.update;
  plan.progress = !invocation.quiet && IsTerminal(stderr);
  const FormatConversion conversion;
  if (invocation.convert) plan.conversion = &conversion;

  const BatchCounts counts = RunPairs(*pairs, plan, invocation.quiet);
  if (!invocation.quiet) std::fprintf(stderr, "%s\n", SummaryText(counts).c_str());
  return WorstOf(counts);
}

}  // namespace corvane::tool
