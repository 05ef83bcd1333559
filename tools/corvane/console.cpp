#include "console.h"

#include <cstdio>

#include "console_status.h"
#include "terminal_keys.h"

namespace corvane::tool {

Console::Console(const CWaveSound& mix, std::unique_ptr<Keyboard> keyboard, bool showStatus)
    : mix_(mix), keyboard_(std::move(keyboard)), showStatus_(showStatus) {}

Console::~Console() {
  if (InForeground(stderr)) Show("");
}

Console::Request Console::Tick(std::uint64_t heardBytes, bool paused) {
  const Request request = keyboard_ ? Obey(keyboard_->TakeTyped(), paused) : Request::Continue;
  if (showStatus_) Draw(heardBytes, paused);
  return request;
}

// Quitting wins over pausing; each pause key flips what the one before asked.
Console::Request Console::Obey(const std::string& typed, bool paused) const {
  bool pause = paused;
  for (std::size_t i = 0; i < typed.size(); ++i) {
    const char key = typed[i];
    // An arrow or function key arrives whole, its escape followed by the rest.
    if (key == keys::kQuit || (key == keys::kEscape && i + 1 == typed.size())) return Request::Stop;
    if (key == keys::kPause || key == keys::kPauseLetter) pause = !pause;
  }
  if (pause == paused) return Request::Continue;
  return pause ? Request::Pause : Request::Resume;
}

void Console::Draw(std::uint64_t heardBytes, bool paused) {
  if (!InForeground(stderr)) return;
  const Clock::time_point now = Clock::now();
  if (drawTimes_[oldestDraw_] != Clock::time_point{} &&
      now - drawTimes_[oldestDraw_] < std::chrono::seconds(1)) {
    return;
  }
  if (StatusLineWasCleared()) shown_.clear();  // by a stop (Ctrl-Z): drawn again whole
  // A line as wide as the terminal would wrap, and the next one land below it.
  const int columns = TerminalColumns(stderr);
  const std::string text = StatusText(mix_, heardBytes, paused, columns > 1 ? static_cast<std::size_t>(columns - 1) : 0);
  if (text == shown_) return;
  drawTimes_[oldestDraw_] = now;
  oldestDraw_ = (oldestDraw_ + 1) % drawTimes_.size();
  Show(text);
}

// Over-writes what is shown with blanks where the new text is shorter: every
// terminal knows a carriage return, not every one an erase sequence.
void Console::Show(const std::string& text) {
  if (text == shown_) return;
  std::string line = "\r" + text;
  if (text.size() < shown_.size()) line += std::string(shown_.size() - text.size(), ' ') + "\r" + text;
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
  shown_ = text;
  NoteStatusWidth(text.size());
}

std::unique_ptr<Console> OpenConsole(const CWaveSound& mix, bool quiet) {
  const bool statusLine = !quiet && IsTerminal(stderr);
  std::unique_ptr<Keyboard> keyboard;
  if (IsTerminal(stdin) || IsTerminal(stderr)) keyboard = Keyboard::Open();
  if (!statusLine && !keyboard) return nullptr;
  return std::make_unique<Console>(mix, std::move(keyboard), statusLine);
}

}  // namespace corvane::tool
