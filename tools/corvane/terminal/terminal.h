// The person's terminal while the tool plays: keys passed on as they are
// typed, without echo, and the terminal's own settings back on every way out.
#pragma once

#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>

namespace corvane::tool {

bool IsTerminal(std::FILE* stream);
// Whether the tool is the terminal's foreground job: a job in the
// background leaves the line the shell is on alone.
bool InForeground(std::FILE* stream);
// The width of the terminal behind `stream`, or 0 when it cannot be told.
int TerminalColumns(std::FILE* stream);

// The status line now covers `width` columns of stderr's terminal, so that
// a stop (Ctrl-Z) can clear it before the shell takes the terminal back.
void NoteStatusWidth(std::size_t width);
// True, once, after a stop cleared the line.
bool StatusLineWasCleared();

class Keyboard {
 public:
  // The controlling terminal, read key by key; null when there is none.
  // One at a time: it owns the terminal's settings until destroyed.
  static std::unique_ptr<Keyboard> Open();

  virtual ~Keyboard() = default;
  // What was typed since the last call; never waits.
  virtual std::string TakeTyped() = 0;
};

}  // namespace corvane::tool
