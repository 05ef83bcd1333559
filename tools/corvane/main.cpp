// corvane: mixes two WAVE files from the shell. Quiet on success; one line
// on stderr for each thing that went wrong.
#include <cstdio>
#include <new>

#include "cli/command_line.h"
#include "cli/exit_status.h"

namespace {

int RunCatchingExhaustion(int argc, corvane::platform::ArgumentChar** argv) {
  try {
    return corvane::tool::WithStandardOutputChecked(
        corvane::tool::RunCommandLine(corvane::platform::Arguments(argc, argv)));
  } catch (const std::bad_alloc&) {
    std::fputs("corvane: out of memory\n", stderr);
    return corvane::tool::kFailed;
  }
}

}  // namespace

// Windows hands a program its arguments in UTF-16 only through wmain.
#ifdef _WIN32
int wmain(int argc, wchar_t** argv) { return RunCatchingExhaustion(argc, argv); }
#else
int main(int argc, char** argv) { return RunCatchingExhaustion(argc, argv); }
#endif
