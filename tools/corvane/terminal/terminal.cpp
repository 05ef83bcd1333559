// Keys from the controlling terminal, opened afresh so that stdin stays free
// for a sound piped in. Its settings are changed once and put back at the
// end, on a signal that ends the tool, and on a job-control stop; they are
// set again when the tool continues in the foreground.
#include "terminal/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>

namespace corvane::tool {
namespace {

// Every signal whose default action ends the process, then job control's.
constexpr int kHandledSignals[] = {SIGHUP,  SIGINT, SIGQUIT, SIGTERM, SIGABRT, SIGSEGV, SIGBUS,
                                   SIGFPE,  SIGILL, SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU,
                                   SIGXFSZ, SIGSYS, SIGTRAP, SIGTSTP, SIGCONT};

bool IsJobSignal(int number) { return number == SIGTSTP || number == SIGCONT; }

// What the signal handlers use, which may run on any of the tool's threads:
// the rest is written before `owned` is set and they only read it.
struct TerminalState {
  int fd = -1;
  termios original{};
  termios keys{};
  std::atomic<bool> owned{false};        // a Keyboard holds the terminal
  std::atomic<bool> keysInForce{false};  // `keys` are the settings now
  struct sigaction before[NSIG] {};
};
TerminalState state;
static_assert(std::atomic<bool>::is_always_lock_free, "used in signal handlers");

bool KeyboardInForeground() { return tcgetpgrp(state.fd) == getpgrp(); }

std::atomic<std::size_t> statusWidth{0};
std::atomic<bool> statusCleared{false};
static_assert(std::atomic<std::size_t>::is_always_lock_free, "used in signal handlers");

// Async-signal-safe: blanks over the line, as the console draws them.
void ClearStatusLine() {
  std::size_t width = statusWidth.exchange(0);
  if (width == 0 || tcgetpgrp(STDERR_FILENO) != getpgrp()) return;
  static constexpr char kBlanks[] = "\r                                                                ";
  ssize_t ignored = write(STDERR_FILENO, kBlanks, 1);
  while (width > 0) {
    const std::size_t piece = std::min(width, sizeof kBlanks - 2);
    ignored = write(STDERR_FILENO, kBlanks + 1, piece);
    width -= piece;
  }
  ignored = write(STDERR_FILENO, kBlanks, 1);
  static_cast<void>(ignored);  // a line that stays is no reason to fail
  statusCleared = true;
}

// Async-signal-safe. From the background, tcsetattr would stop the tool
// with SIGTTOU unless that is blocked.
void SetSettings(const termios& settings) {
  sigset_t ttou;
  sigset_t mask;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  pthread_sigmask(SIG_BLOCK, &ttou, &mask);
  tcsetattr(state.fd, TCSANOW, &settings);
  pthread_sigmask(SIG_SETMASK, &mask, nullptr);
}

void PutOriginalBack() {
  if (state.keysInForce.exchange(false)) SetSettings(state.original);
}

// Only in the foreground: a tool continued with `bg` leaves the shell's settings be.
void SetKeysIfForeground() {
  if (!state.owned || state.keysInForce || !KeyboardInForeground()) return;
  SetSettings(state.keys);
  state.keysInForce = true;
}

void SetDefaultAction(int number) {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigaction(number, &action, nullptr);
}

void Install(int number, void (*handler)(int, siginfo_t*, void*)) {
  struct sigaction action {};
  action.sa_sigaction = handler;
  action.sa_flags = SA_SIGINFO | SA_RESTART;
  sigemptyset(&action.sa_mask);
  sigaction(number, &action, nullptr);
}

// Calls the handler that was there before ours; false when there was none.
bool CallPrevious(int number, siginfo_t* info, void* context) {
  const struct sigaction& before = state.before[number];
  if ((before.sa_flags & SA_SIGINFO) != 0) {
    before.sa_sigaction(number, info, context);
  } else if (before.sa_handler != SIG_DFL && before.sa_handler != SIG_IGN) {
    before.sa_handler(number);
  } else {
    return false;
  }
  return true;
}

void OnEndingSignal(int number, siginfo_t* info, void* context) {
  const int savedErrno = errno;
  PutOriginalBack();
  if (!CallPrevious(number, info, context)) {
    // The default action ends the tool on return, when the signal, blocked
    // while it is handled, arrives again.
    SetDefaultAction(number);
    raise(number);
  }
  errno = savedErrno;
}

void OnJobSignal(int number, siginfo_t* info, void* context) {
  const int savedErrno = errno;
  if (number == SIGTSTP) {
    ClearStatusLine();
    PutOriginalBack();
    SetDefaultAction(SIGTSTP);
    sigset_t tstp;
    sigemptyset(&tstp);
    sigaddset(&tstp, SIGTSTP);
    raise(SIGTSTP);
    pthread_sigmask(SIG_UNBLOCK, &tstp, nullptr);  // stops here until continued
    Install(SIGTSTP, OnJobSignal);
  } else {
    SetKeysIfForeground();
    CallPrevious(number, info, context);
  }
  errno = savedErrno;
}

bool IsOurs(const struct sigaction& action) {
  return (action.sa_flags & SA_SIGINFO) != 0 &&
         (action.sa_sigaction == OnEndingSignal || action.sa_sigaction == OnJobSignal);
}

void InstallHandlers() {
  for (int number : kHandledSignals) {
    struct sigaction& before = state.before[number];
    sigaction(number, nullptr, &before);
    // Left ignored, as a shell without job control leaves SIGTSTP and nohup SIGHUP.
    if ((before.sa_flags & SA_SIGINFO) == 0 && before.sa_handler == SIG_IGN) continue;
    Install(number, IsJobSignal(number) ? OnJobSignal : OnEndingSignal);
  }
}

// A handler someone installed after ours stays theirs.
void RemoveHandlers() {
  for (int number : kHandledSignals) {
    struct sigaction now {};
    sigaction(number, nullptr, &now);
    if (IsOurs(now)) sigaction(number, &state.before[number], nullptr);
  }
}

class RawTerminal final : public Keyboard {
 public:
  ~RawTerminal() override {
    state.owned = false;
    RemoveHandlers();
    PutOriginalBack();
    close(state.fd);
    state.fd = -1;
  }

  std::string TakeTyped() override {
    std::string typed;
    // Reading from the background would stop the tool with SIGTTIN.
    if (!KeyboardInForeground()) return typed;
    SetKeysIfForeground();  // brought back without a SIGCONT
    pollfd ready{state.fd, POLLIN, 0};
    char buffer[64];
    while (poll(&ready, 1, 0) > 0 && (ready.revents & POLLIN) != 0) {
      const ssize_t count = read(state.fd, buffer, sizeof buffer);
      if (count <= 0) break;
      typed.append(buffer, static_cast<std::size_t>(count));
    }
    return typed;
  }
};

}  // namespace

void NoteStatusWidth(std::size_t width) { statusWidth = width; }

bool StatusLineWasCleared() { return statusCleared.exchange(false); }

bool IsTerminal(std::FILE* stream) { return isatty(fileno(stream)) == 1; }

bool InForeground(std::FILE* stream) { return tcgetpgrp(fileno(stream)) == getpgrp(); }

int TerminalColumns(std::FILE* stream) {
  winsize size{};
  if (ioctl(fileno(stream), TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

std::unique_ptr<Keyboard> Keyboard::Open() {
  if (state.owned) return nullptr;
  const int fd = open("/dev/tty", O_RDONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  termios original{};
  if (tcgetattr(fd, &original) != 0) {
    close(fd);
    return nullptr;
  }
  state.fd = fd;
  state.original = original;
  state.keys = original;
  // Signal keys (Ctrl-C, Ctrl-Z, Ctrl-\) keep working: ISIG stays on.
  state.keys.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  state.keys.c_cc[VMIN] = 1;
  state.keys.c_cc[VTIME] = 0;
  state.keysInForce = false;
  state.owned = true;
  InstallHandlers();
  SetKeysIfForeground();
  return std::make_unique<RawTerminal>();
}

}  // namespace corvane::tool
