// corvane play FIRST SECOND
#include "commands.h"
#include "console.h"
#include "exit_status.h"
#include "job_report.h"
#include "signals.h"

namespace corvane::tool {
namespace {

// Stops the playback when a signal came; otherwise the console, if any, has its say.
class PlayWatcher final : public PlaybackWatcher {
 public:
  explicit PlayWatcher(Console* console) : console_(console) {}

  Request Tick(std::uint64_t heardBytes, bool paused) override {
    if (RecordedSignal() != 0) return Request::Stop;
    return console_ != nullptr ? console_->Tick(heardBytes, paused) : Request::Continue;
  }

 private:
  Console* console_;
};

}  // namespace

int RunPlay(const Invocation& invocation) {
  const Argument& first = invocation.files[0];
  const Argument& second = invocation.files[1];
  RecordSignals();
  MixJob job(first.path->c_str(), second.path->c_str());
  if (job.FirstLoaded() && RecordedSignal() == 0) {
    // Gone before the report, so the status line is cleared first.
    const std::unique_ptr<Console> console = OpenConsole(job.first(), invocation.quiet);
    PlayWatcher watcher(console.get());
    job.Play(&watcher);
  }
  Report(job, {first, second, "", 0});
  // The job's destruction below closes the device before the tool exits.
  if (const int signal = RecordedSignal()) return kSignalled + signal;
  return StatusOf(job);
}

}  // namespace corvane::tool
