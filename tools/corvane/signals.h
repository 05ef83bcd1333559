// The signals that end the tool early: SIGINT, SIGTERM and SIGHUP.
#pragma once

namespace corvane::tool {

// During play: the handler only records the signal, so the playing loop can
// stop the sound through its own members and the tool can then exit.
void RecordSignals();
// The signal recorded since RecordSignals, or 0.
int RecordedSignal();

}  // namespace corvane::tool
