// corvane play FIRST SECOND
#include "commands.h"
#include "exit_status.h"
#include "job_report.h"
#include "signals.h"

namespace corvane::tool {
namespace {

// Stops the playback when a signal came.
class PlayWatcher final : public PlaybackWatcher {
 public:
  Request Tick(std::uint64_t, bool) override {
    if (RecordedSignal() != 0) return Request::Stop;
    return Request::Continue;
  }
};

}  // namespace

int RunPlay(const Invocation& invocation) {
  const Argument& first = invocation.files[0];
  const Argument& second = invocation.files[1];
  RecordSignals();
  MixJob job(first.path->c_str(), second.path->c_str());
  if (job.FirstLoaded() && RecordedSignal() == 0) {
    PlayWatcher watcher;
    job.Play(&watcher);
  }
  Report(job, {first, second, "", 0});
  // The job's destruction below closes the device before the tool exits.
  if (const int signal = RecordedSignal()) return kSignalled + signal;
  return StatusOf(job);
}

}  // namespace corvane::tool
