// `corvane play` at a terminal: the status line on stderr and the keys.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "job/mix_job.h"
#include "sound/wave_sound.h"
#include "terminal/status_line.h"
#include "terminal/terminal.h"

namespace corvane::tool {

class Console {
 public:
  using Request = PlaybackWatcher::Request;

  // `keyboard` may be null, and `showStatus` false, but not both.
  Console(const CWaveSound& mix, std::unique_ptr<Keyboard> keyboard, bool showStatus);
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  // Redraws the line when due and says what the keys typed since ask for.
  Request Tick(std::uint64_t heardBytes, bool paused);

 private:
  Request Obey(const std::string& typed, bool paused) const;

  const CWaveSound& mix_;
  std::unique_ptr<Keyboard> keyboard_;
  bool showStatus_;
  StatusLine line_;  // cleared as the console goes
};

// The console for playing `mix`, or null when neither stdin nor stderr is a
// terminal: then nothing is shown and no key is read. `quiet` drops the status line.
std::unique_ptr<Console> OpenConsole(const CWaveSound& mix, bool quiet);

}  // namespace corvane::tool
