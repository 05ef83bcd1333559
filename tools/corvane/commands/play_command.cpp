// corvane play FIRST SECOND
#include "cli/commands.h"
#include "cli/exit_status.h"
#include "cli/signals.h"
#include "job/job.h"
#include "job/record_line.h"
#include "messages/complain.h"
#include "terminal/console.h"

namespace corvane::tool {
namespace {

// What the load found is told before the sound; the console, if any, then
// follows the sound and takes its keys.
class TerminalPlayer final : public PlayFace, public PlaybackWatcher {
 public:
  explicit TerminalPlayer(bool quiet) : quiet_(quiet) {}

  PlaybackWatcher* Starting(const std::vector<std::string>& lines, const CWaveSound* mix) override {
    Complain(lines);
    told_ = lines.size();
    if (mix != nullptr) console_ = OpenConsole(*mix, quiet_);
    return console_ ? this : nullptr;
  }

  Request Tick(std::uint64_t heardBytes, bool paused) override { return console_->Tick(heardBytes, paused); }

  // Gone before the rest is told, so the status line is cleared first.
  void Ended() override { console_.reset(); }

  std::size_t told() const { return told_; }

 private:
  bool quiet_;
  std::unique_ptr<Console> console_;
  std::size_t told_ = 0;
};

}  // namespace

int RunPlay(const Invocation& invocation) {
  RecordSignals();
  Plan plan = invocation.plan;
  plan.stop = StopFlag();
  int status = kDone;
  {
    TerminalPlayer player(invocation.quiet);
    const JobEnd end = PlayJob(invocation.files[0], invocation.files[1], plan, &player);
    if (RecordedSignal() == 0) {
      Complain(std::vector<std::string>(end.lines.begin() + static_cast<std::ptrdiff_t>(player.told()), end.lines.end()));
      if (const std::string clipped = ClippedText(end); !clipped.empty()) Complain("the mix: " + clipped);
    }
    status = static_cast<int>(end.status);
  }  // the device is closed here
  if (const int signal = RecordedSignal()) EndBySignal(signal);
  return status;
}

}  // namespace corvane::tool
