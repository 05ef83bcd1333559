// corvane play FIRST SECOND
#include "cli/commands.h"
#include "terminal/console.h"
#include "cli/exit_status.h"
#include "messages/job_report.h"
#include "cli/signals.h"
#include "convert/format_conversion.h"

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
  const JobNames names{first, second, "", 0};
  RecordSignals();
  ExitStatus status = kDone;
  {
    const FormatConversion conversion;
    MixJob job(first.path->c_str(), second.path->c_str(), invocation.convert ? &conversion : nullptr);
    // A signal during the load cut it short: nothing it found is worth telling.
    if (RecordedSignal() == 0) {
      // What is wrong with SECOND is told before the sound, not after it.
      Report(job, names);
      const std::size_t told = job.problems().size();
      if (job.FirstLoaded()) {
        // Gone before the report, so the status line is cleared first.
        const std::unique_ptr<Console> console = OpenConsole(job.first(), invocation.quiet);
        PlayWatcher watcher(console.get());
        job.Play(&watcher);
      }
      if (RecordedSignal() == 0) Report(job, names, told);
    }
    status = StatusOf(job);
  }  // the device is closed here
  if (const int signal = RecordedSignal()) EndBySignal(signal);
  return status;
}

}  // namespace corvane::tool
