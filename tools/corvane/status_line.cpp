#include "status_line.h"

#include <cstdio>

#include "terminal.h"

namespace corvane::tool {

StatusLine::~StatusLine() { Clear(); }

bool StatusLine::Due() const {
  if (!InForeground(stderr)) return false;
  const Clock::time_point oldest = drawTimes_[oldestDraw_];
  return oldest == Clock::time_point{} || Clock::now() - oldest >= std::chrono::seconds(1);
}

void StatusLine::Draw(std::string text) {
  if (!Due()) return;
  // A line as wide as the terminal would wrap, and the next one land below it.
  if (const int columns = TerminalColumns(stderr);
      columns > 0 && text.size() >= static_cast<std::size_t>(columns)) {
    text.resize(static_cast<std::size_t>(columns - 1));
  }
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
}

}  // namespace corvane::tool
