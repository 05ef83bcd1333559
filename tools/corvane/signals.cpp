#include "signals.h"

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

volatile std::sig_atomic_t recorded = 0;

void Record(int signal) { recorded = signal; }

}  // namespace

void EndOnSignalsRemovingTemporaries() {
  static const bool registered = std::atexit(RemoveTemporaries) == 0;  // once, however often a command runs
  static_cast<void>(registered);
  for (int signal : kEndingSignals) Handle(signal, RemoveTemporariesAndEnd);
}

void RecordSignals() {
  for (int signal : kEndingSignals) Handle(signal, Record);
}

int RecordedSignal() { return recorded; }

}  // namespace corvane::tool
