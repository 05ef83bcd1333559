// corvane: mixes two WAVE files from the shell. Quiet on success; one line
// on stderr for each thing that went wrong.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "module/mix_job.h"

namespace {

using corvane::MixJob;
using corvane::Problem;
using corvane::platform::Argument;

constexpr int kOk = 0;
constexpr int kFailed = 1;
constexpr int kUsageError = 2;

constexpr const char* kUsage =
    "usage: corvane write FIRST SECOND OUTPUT   mix SECOND into FIRST and write the mix to OUTPUT\n"
    "       corvane play FIRST SECOND           mix SECOND into FIRST and play the mix\n"
    "       corvane --help | --version\n";

void Complain(const std::string& message) { std::fprintf(stderr, "corvane: %s\n", message.c_str()); }

int UsageError(const std::string& message) {
  Complain(message);
  std::fputs(kUsage, stderr);
  return kUsageError;
}

std::string WhyNotOpened(const Argument& argument) {
  errno = 0;
  std::FILE* file = corvane::platform::OpenFile(argument.path->c_str(), "rb");
  if (file == nullptr && errno != 0) return std::strerror(errno);
  if (file != nullptr) std::fclose(file);
  return "not a name this system can pass on";
}

// Says what the job found; true when it found nothing wrong.
bool Report(const MixJob& job, const Argument& first, const Argument& second, const std::string& output,
            int outputError, const char* fate) {
  const std::string& firstName = first.text;
  const std::string& secondName = second.text;
  for (Problem problem : job.problems()) {
    switch (problem) {
      case Problem::FirstCannotOpen:
        Complain("cannot open " + firstName + ": " + WhyNotOpened(first));
        break;
      case Problem::SecondCannotOpen:
        Complain("cannot open " + secondName + ": " + WhyNotOpened(second));
        break;
      case Problem::FirstNotPcmWave:
        Complain(firstName + " is not a PCM WAVE file");
        break;
      case Problem::SecondNotPcmWave:
        Complain(secondName + " is not a PCM WAVE file");
        break;
      case Problem::FormatsDiffer:
        Complain(secondName + " differs from " + firstName + " in channels, rate or sample width; " +
                 firstName + " is " + fate + " unmixed");
        break;
      case Problem::OutputFailed:
        Complain("cannot write " + output +
                 (outputError != 0 ? ": " + std::string(std::strerror(outputError)) : ""));
        break;
      case Problem::NoAudioDevice:
        Complain("no audio output device");
        break;
    }
  }
  return job.problems().empty();
}

int Run(const std::vector<Argument>& arguments) {
  const auto is = [&](const char* text) { return arguments.size() == 1 && arguments[0].text == text; };
  if (is("--help")) {
    std::fputs(kUsage, stdout);
    return kOk;
  }
  if (is("--version")) {
    std::puts("corvane " CORVANE_VERSION);
    return kOk;
  }
  if (arguments.empty()) return UsageError("no command given");

  const std::string& command = arguments[0].text;
  const std::size_t wanted = command == "write" ? 4 : command == "play" ? 3 : 0;
  if (wanted == 0) return UsageError("unknown command '" + command + "'");
  if (arguments.size() != wanted) return UsageError("'" + command + "' takes " + std::to_string(wanted - 1) + " files");

  for (std::size_t i = 1; i < arguments.size(); ++i) {
    if (!arguments[i].path) {
      Complain("cannot open " + arguments[i].text + ": the name is not valid UTF-8");
      return kFailed;
    }
  }
  const Argument& first = arguments[1];
  const Argument& second = arguments[2];

  MixJob job(first.path->c_str(), second.path->c_str());
  const bool firstLoaded = !job.Found(Problem::FirstCannotOpen) && !job.Found(Problem::FirstNotPcmWave);
  // Unlike the module, the tool does not replace OUTPUT with an empty file
  // when FIRST cannot be read.
  int outputError = 0;
  if (command == "write" && firstLoaded) {
    errno = 0;
    job.Save(arguments[3].path->c_str());
    outputError = errno;
  } else if (command == "play" && firstLoaded) {
    job.Play();
  }
  const std::string output = command == "write" ? arguments[3].text : "";
  const char* fate = command == "write" ? "written" : "played";
  return Report(job, first, second, output, outputError, fate) ? kOk : kFailed;
}

int RunCatchingExhaustion(int argc, corvane::platform::ArgumentChar** argv) {
  try {
    return Run(corvane::platform::Arguments(argc, argv));
  } catch (const std::bad_alloc&) {
    std::fputs("corvane: out of memory\n", stderr);
    return kFailed;
  }
}

}  // namespace

// Windows hands a program its arguments in UTF-16 only through wmain.
#ifdef _WIN32
int wmain(int argc, wchar_t** argv) { return RunCatchingExhaustion(argc, argv); }
#else
int main(int argc, char** argv) { return RunCatchingExhaustion(argc, argv); }
#endif
