// For a child the suite starts to test how a program meets a signal: the
// suite itself may have been started with some signals ignored or blocked
// (nohup, a runner such as Valgrind), and a child inherits both.
#pragma once

#include <csignal>

namespace corvane::test {

// Call between fork and exec.
inline void RestoreDefaultSignals() {
  sigset_t all;
  sigfillset(&all);
  sigprocmask(SIG_UNBLOCK, &all, nullptr);
  for (int signal : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGTSTP, SIGCONT}) std::signal(signal, SIG_DFL);
}

}  // namespace corvane::test
