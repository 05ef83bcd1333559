// What the tool does when a signal that would end it arrives: INT, TERM,
// HUP, QUIT, PIPE, ALRM, USR1, USR2, XFSZ, VTALRM and PROF, where they exist.
#pragma once

namespace corvane::tool {

// For write: a signal removes every temporary still being written, so the
// old OUTPUT stays as it was, then ends the process by that same signal (a
// shell sees 128 + the signal); an exit removes them too.
void EndOnSignalsRemovingTemporaries();

// For play: the handler only records the signal, so the playing loop can
// stop the sound through its own members and the tool can then exit.
void RecordSignals();
// The signal recorded since RecordSignals, or 0.
int RecordedSignal();

// For batch, once it has stopped work after RecordedSignal: removes every
// temporary still being written and ends the process by `signal`, as
// write's handler does.
[[noreturn]] void EndBySignal(int signal);

}  // namespace corvane::tool
