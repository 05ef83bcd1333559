#include "terminal/status_line.h"

#include <cstdio>

#include "terminal/terminal.h"

namespace corvane::tool {

StatusLine::~StatusLine() { Clear(); }

bool StatusLine::Due() const {
  if (!InForeground(stderr)) return false;
  const Clock::time_point oldest = drawTimes_[oldestDraw_];
  return oldest == Clock::time_point{} || Clock::now() - oldest >= std::chrono::seconds(1);
}

// A line as wide as the terminal would wrap, and the next one land below it.
std::size_t StatusLine::Width() const {
  const int columns = TerminalColumns(stderr);
  return columns > 1 ? static_cast<std::size_t>(columns - 1) : 0;
}

void StatusLine::Draw(std::string text) {
  if (!Due()) return;
  if (const std::size_t width = Width(); width > 0 && text.size() > width) text.resize(width);
  if (StatusLineWasCleared()) shown_.clear();  // by a stop (Ctrl-Z): drawn again whole
  if (text == shown_) return;
  drawTimes_[oldestDraw_] = Clock::now();
  oldestDraw_ = (oldestDraw_ + 1) % drawTimes_.size();
  Show(text);
}

void StatusLine::Clear() {
  if (InForeground(stderr)) Show("");
}

// Over-writes what is shown with blanks where the new text is shorter: every
// terminal knows a carriage return, not every one an erase sequence.
void StatusLine::Show(const std::string& text) {
  if (text == shown_) return;
  std::string line = "\r" + text;
  if (text.size() < shown_.size()) line += std::string(shown_.size() - text.size(), ' ') + "\r" + text;
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
  shown_ = text;
  NoteStatusWidth(text.size());
}

}  // namespace corvane::tool
