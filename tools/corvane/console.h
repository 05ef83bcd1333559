// `corvane play` at a terminal: the status line on stderr and the keys.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "module/mix_job.h"
#include "sound/wave_sound.h"
#include "terminal.h"

namespace corvane::tool {

class Console {
 public:
  using Request = PlaybackWatcher::Request;

  // `keyboard` may be null, and `showStatus` false, but not both.
  Console(const CWaveSound& mix, std::unique_ptr<Keyboard> keyboard, bool showStatus);
  ~Console();  // clears the status line
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  // Redraws the line when due and says what the keys typed since ask for.
  Request Tick(std::uint64_t heardBytes, bool paused);

 private:
  using Clock = std::chrono::steady_clock;

  Request Obey(const std::string& typed, bool paused) const;
  void Draw(std::uint64_t heardBytes, bool paused);
  void Show(const std::string& text);

  const CWaveSound& mix_;
  std::unique_ptr<Keyboard> keyboard_;
  bool showStatus_;
  std::string shown_;
  // When each of the last ten lines was drawn: at most ten in any second.
  std::array<Clock::time_point, 10> drawTimes_{};
  std::size_t oldestDraw_ = 0;
};

// The console for playing `mix`, or null when neither stdin nor stderr is a
// terminal: then nothing is shown and no key is read. `quiet` drops the status line.
std::unique_ptr<Console> OpenConsole(const CWaveSound& mix, bool quiet);

}  // namespace corvane::tool
