#include "cli/signals.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>
#include <csignal>
#include <type_traits>
#include <cstdlib>

#include <cstdio>

#include "cli/exit_status.h"
#include "platform/audio_output.h"
#include "platform/output_file.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>
#include <signal.h>
#endif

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
  if (platform::HoldSignalWhileWritingInPlace(signal)) return;  // raised again once the file is whole
  const int savedErrno = errno;
  platform::RemoveLiveTemporaries();
  // The default action again, so the process ends by the signal itself.
  std::signal(signal, SIG_DFL);
  std::raise(signal);
  errno = savedErrno;
}

void RemoveTemporaries() { platform::RemoveLiveTemporaries(); }

#ifdef _WIN32
// Ctrl-C and Ctrl-Break reach a console program on a thread of their own,
// while the main thread may still be writing: a temporary is opened with
// delete sharing, so it goes at once, and it is gone for good when the
// process ends here, with the status a shell gives for the signal.
BOOL WINAPI RemoveTemporariesOnConsoleKey(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  // A file cut to be written in place is finished first, as on a signal elsewhere.
  while (platform::WritingInPlace()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  platform::RemoveLiveTemporaries();
  std::_Exit(kSignalled + (event == CTRL_C_EVENT ? SIGINT : SIGBREAK));
}
#endif

// Atomic, not volatile: the signal may be handled on the audio device's
// thread while the player reads it on its own.
std::atomic<int> recorded{0};
static_assert(std::atomic<int>::is_always_lock_free);

// The plan's flag: a handler may store to a volatile sig_atomic_t, which is an int here.
static_assert(std::is_same_v<std::sig_atomic_t, int>);
volatile std::sig_atomic_t stopFlag = 0;

// An output that has not answered yet is not waited for any longer.
void Record(int signal) {
  recorded.store(signal);
  stopFlag = 1;
  platform::GiveUpDeviceOpens();
}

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
#ifdef _WIN32
  SetConsoleCtrlHandler(RemoveTemporariesOnConsoleKey, TRUE);  // called before the C runtime's own
#endif
}

void RecordSignals() {
  for (int signal : kEndingSignals) RecordWithoutRestart(signal);
}

int RecordedSignal() { return recorded.load(); }

const volatile int* StopFlag() { return &stopFlag; }

void EndBySignal(int signal) {
  // A file cut to be written in place is finished first, or neither it nor the mix would be left.
  while (platform::WritingInPlace()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  platform::RemoveLiveTemporaries();
#ifdef _WIN32
  // No death by a signal there: the status a shell gives for one.
  std::fflush(nullptr);
  std::_Exit(kSignalled + signal);
#else
  std::signal(signal, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  std::raise(signal);
  std::abort();  // not reached: the signal's default action ends the process
#endif
}

}  // namespace corvane::tool
