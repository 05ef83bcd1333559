// What the tool does when SIGINT, SIGTERM or SIGHUP arrives.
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
// Once play has closed its device and put the terminal back: ends the
// process by the recorded signal, if any, as write does, so a shell sees a
// real signal death (and a loop of plays stops at the first Ctrl-C).
// Returns where a signal cannot end the process so (Windows).
void EndByRecordedSignal();

}  // namespace corvane::tool
