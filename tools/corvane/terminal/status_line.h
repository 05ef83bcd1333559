// A line of status kept on stderr, a terminal: redrawn in place at most ten
// times in any second, never as wide as the terminal, and left alone while
// the tool runs in the background.
#pragma once

#include <array>
#include <chrono>
#include <string>

namespace corvane::tool {

class StatusLine {
 public:
  StatusLine() = default;
  ~StatusLine();  // clears the line
  StatusLine(const StatusLine&) = delete;
  StatusLine& operator=(const StatusLine&) = delete;

  // Whether a Draw now would be shown: worth making its text for.
  bool Due() const;
  // The most a line may hold on this terminal, or 0 when that is unknown.
  std::size_t Width() const;
  // Shows `text` when due.
  void Draw(std::string text);
  // Takes the line off, so other lines can be written; the next Draw puts it back.
  void Clear();

 private:
  using Clock = std::chrono::steady_clock;

  void Show(const std::string& text);

  std::string shown_;
  // When each of the last ten lines was drawn: at most ten in any second.
  std::array<Clock::time_point, 10> drawTimes_{};
  std::size_t oldestDraw_ = 0;
};

}  // namespace corvane::tool
