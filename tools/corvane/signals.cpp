#include "signals.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>

#include "platform/output_file.h"

namespace corvane::tool {
namespace {

// Every signal whose default action ends the process and that the tool may
// meet from outside: a terminal's keys, kill, a closed pipe, a timer, a file
// size limit (ulimit -f). Those that mean a fault of the tool itself (SEGV,
// ABRT...) are left to their default: nothing is safe to do after them.
constexpr int kEndingSignals[] = {
    SIGINT,  SIGTERM,
#ifdef SIGHUP  // the signals Windows lacks
    SIGHUP,  SIGQUIT, SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2, SIGXFSZ, SIGVTALRM, SIGPROF,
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

}  // namespace corvane::tool
