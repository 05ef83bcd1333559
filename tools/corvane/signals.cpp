#include "signals.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>

#include "platform/output_file.h"

namespace corvane::tool {
namespace {

constexpr int kEndingSignals[] = {
    SIGINT,
    SIGTERM,
#ifdef SIGHUP
    SIGHUP,
#endif
};

// A signal the tool was started ignoring (nohup, a background job) stays ignored.
void Handle(int signal, void (*handler)(int)) {
  if (std::signal(signal, handler) == SIG_IGN) std::signal(signal, SIG_IGN);
}

void RemoveTemporariesAndEnd(int signal) {
  const int savedErrno = errno;
  platform::RemoveLiveTemporaries();
  // The default action again, so the process ends by the signal itself.
  std::signal(signal, SIG_DFL);
  std::raise(signal);
  errno = savedErrno;
}

void RemoveTemporaries() { platform::RemoveLiveTemporaries(); }

// Atomic, not volatile: the signal may be handled on the audio device's
// thread while the player reads it on its own.
std::atomic<int> recorded{0};
static_assert(std::atomic<int>::is_always_lock_free);

void Record(int signal) { recorded.store(signal); }

}  // namespace

void EndOnSignalsRemovingTemporaries() {
  static const bool registered = std::atexit(RemoveTemporaries) == 0;  // once, however often a command runs
  static_cast<void>(registered);
  for (int signal : kEndingSignals) Handle(signal, RemoveTemporariesAndEnd);
}

void RecordSignals() {
  for (int signal : kEndingSignals) Handle(signal, Record);
}

int RecordedSignal() { return recorded.load(); }

void EndBySignal(int signal) {
  RemoveTemporariesAndEnd(signal);
  std::abort();  // not reached: the signal's default action ends the process
}

}  // namespace corvane::tool
