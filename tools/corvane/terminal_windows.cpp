// Keys from the Windows console: the C runtime's console reads take key
// presses one at a time without echo and leave the console's modes alone,
// so there is nothing to put back.
#include <conio.h>
#include <io.h>
#include <windows.h>

#include "terminal.h"

namespace corvane::tool {
namespace {

class ConsoleKeys final : public Keyboard {
 public:
  std::string TakeTyped() override {
    std::string typed;
    while (_kbhit() != 0) typed += static_cast<char>(_getch());
    return typed;
  }
};

}  // namespace

bool IsTerminal(std::FILE* stream) { return _isatty(_fileno(stream)) != 0; }

bool InForeground(std::FILE*) { return true; }  // a console has no background jobs

int TerminalColumns(std::FILE* stream) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  const HANDLE console = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  if (GetConsoleScreenBufferInfo(console, &info) == 0) return 0;
  return info.srWindow.Right - info.srWindow.Left + 1;
}

std::unique_ptr<Keyboard> Keyboard::Open() {
  if (!IsTerminal(stdin)) return nullptr;
  return std::make_unique<ConsoleKeys>();
}

}  // namespace corvane::tool
