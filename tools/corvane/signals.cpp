#include "signals.h"

#include <csignal>

namespace corvane::tool {
namespace {

volatile std::sig_atomic_t recorded = 0;

extern "C" void Record(int signal) { recorded = signal; }

}  // namespace

void RecordSignals() {
  std::signal(SIGINT, Record);
  std::signal(SIGTERM, Record);
#ifdef SIGHUP  // not on Windows
  std::signal(SIGHUP, Record);
#endif
}

int RecordedSignal() { return recorded; }

}  // namespace corvane::tool
