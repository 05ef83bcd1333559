// Keys from the Windows console: the C runtime's console reads take key
// presses one at a time without echo and leave the console's modes alone,
// so there is nothing to put back.
#include <conio.h>
#include <io.h>
#include <windows.h>

#include "platform/file.h"
#include "terminal/terminal.h"

namespace corvane::tool {
namespace {

class ConsoleKeys final : public Keyboard {
 public:
  std::string TakeTyped() override {
    std::string typed;
    while (_kbhit() != 0) {
      const int key = _getch();
      // An arrow or function key comes as 0 or 0xE0 and then its code, which
      // alone would read as an ordinary key (Alt+F10's is 'q'): both are dropped.
      if (key == 0 || key == 0xE0) {
        _getch();
      } else {
        typed += static_cast<char>(key);
      }
    }
    return typed;
  }
};

}  // namespace

// A console has no job control to stop the tool and leave the line behind.
void NoteStatusWidth(std::size_t) {}
bool StatusLineWasCleared() { return false; }

// A console, not any character device: _isatty is true for NUL as well.
bool IsTerminal(std::FILE* stream) { return platform::DescriptorIsTerminal(_fileno(stream)); }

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
