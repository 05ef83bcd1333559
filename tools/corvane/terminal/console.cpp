/*
 * Handles one playback tick at a time: typed keys become a request to the player, and the status
 * line is redrawn when due. The console holds no pause state of its own; the player passes it in
 * and acts on the request returned.
 */
#include "terminal/console.h"

#include "terminal/console_status.h"
#include "terminal/terminal_keys.h"

namespace corvane::tool {

Console::Console(const CWaveSound& mix, std::unique_ptr<Keyboard> keyboard, bool showStatus)
    : mix_(mix), keyboard_(std::move(keyboard)), showStatus_(showStatus) {}

Console::Request Console::Tick(std::uint64_t heardBytes, bool paused) {
  const Request request = keyboard_ ? Obey(keyboard_->TakeTyped(), paused) : Request::Continue;
  if (showStatus_ && line_.Due()) line_.Draw(StatusText(mix_, heardBytes, paused, line_.Width()));
  return request;
}

// Quitting wins over pausing; each pause key flips what the one before asked.
Console::Request Console::Obey(const std::string& typed, bool paused) const {
  // Two pause keys in one tick cancel out: from playing, `pause` turns true, then false, and
  // Continue is returned.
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

std::unique_ptr<Console> OpenConsole(const CWaveSound& mix, bool quiet) {
  const bool statusLine = !quiet && IsTerminal(stderr);
  std::unique_ptr<Keyboard> keyboard;
  if (IsTerminal(stdin) || IsTerminal(stderr)) keyboard = Keyboard::Open();
  // With neither a status line nor keys there is nothing to do, so callers must accept null.
  if (!statusLine && !keyboard) return nullptr;
  return std::make_unique<Console>(mix, std::move(keyboard), statusLine);
}

}  // namespace corvane::tool
