// What the tool does when a signal that would end it arrives: INT, TERM,
// HUP, QUIT, PIPE, ALRM, USR1, USR2, XFSZ, VTALRM and PROF, where they exist.
#pragma once

namespace corvane::tool {

// For write: a signal removes every temporary still being written, so the
// old OUTPUT stays as it was, then ends the process by that same signal (a
// shell sees 128 + the signal); an exit removes them too.
void EndOnSignalsRemovingTemporaries();

// For play: the handler only records the signal, so the playing loop can
// stop the sound through its own members; a wait in the load returns at
// once instead of going on.
void RecordSignals();
// The signal recorded since RecordSignals, or 0.
int RecordedSignal();
// Nonzero from the moment a signal is recorded: a plan's stop flag, which
// the library's job looks at.
const volatile int* StopFlag();

// For play and batch, once they have stopped their work after
// RecordedSignal (the device closed, the terminal put back): removes every
// temporary still being written and ends the process by `signal`, as
// write's handler does, so a shell sees a real death by the signal (and a
// loop of plays stops at the first Ctrl-C). Windows has no such deaths: it
// exits with 128 + the signal there.
[[noreturn]] void EndBySignal(int signal);

}  // namespace corvane::tool
