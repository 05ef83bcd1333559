#include "signals.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>

#ifndef _WIN32
#include <pthread.h>
#include <signal.h>
#endif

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

// Without SA_RESTART: an open or a read that waits (on a FIFO nobody writes,
// a slow disk) returns at once with EINTR, so the load ends.
void RecordWithoutRestart(int signal) {
#ifdef _WIN32
  Handle(signal, Record);
#else
  struct sigaction action {};
  action.sa_handler = Record;
  sigemptyset(&action.sa_mask);
  struct sigaction before {};
  if (sigaction(signal, &action, &before) == 0 && before.sa_handler == SIG_IGN) {
    sigaction(signal, &before, nullptr);
  }
#endif
}

}  // namespace

void EndOnSignalsRemovingTemporaries() {
  static const bool registered = std::atexit(RemoveTemporaries) == 0;  // once, however often a command runs
  static_cast<void>(registered);
  for (int signal : kEndingSignals) Handle(signal, RemoveTemporariesAndEnd);
}

void RecordSignals() {
  for (int signal : kEndingSignals) RecordWithoutRestart(signal);
}

int RecordedSignal() { return recorded.load(); }

void EndByRecordedSignal() {
#ifndef _WIN32  // Windows has no signal deaths to report: the caller exits 128 + n there
  const int signal = recorded.load();
  if (signal == 0) return;
  std::signal(signal, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  std::raise(signal);
#endif
}

}  // namespace corvane::tool
