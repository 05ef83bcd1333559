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

std::string WhyNotOpened(const char* path) {
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return std::strerror(errno);
  std::fclose(file);
  return "not a name this system can pass on";
}

// Says what the job found; true when it found nothing wrong.
bool Report(const MixJob& job, const char* first, const char* second, const char* output,
            int outputError, const char* fate) {
  const std::string firstName = first;
  const std::string secondName = second;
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
        Complain("cannot write " + std::string(output) +
                 (outputError != 0 ? ": " + std::string(std::strerror(outputError)) : ""));
        break;
      case Problem::NoAudioDevice:
        Complain("no audio output device");
        break;
    }
  }
  return job.problems().empty();
}

int Run(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  if (arguments.size() == 1 && arguments[0] == "--help") {
    std::fputs(kUsage, stdout);
    return kOk;
  }
  if (arguments.size() == 1 && arguments[0] == "--version") {
    std::puts("corvane " CORVANE_VERSION);
    return kOk;
  }
  if (arguments.empty()) return UsageError("no command given");

  const std::string& command = arguments[0];
  const std::size_t wanted = command == "write" ? 4 : command == "play" ? 3 : 0;
  if (wanted == 0) return UsageError("unknown command '" + command + "'");
  if (arguments.size() != wanted) return UsageError("'" + command + "' takes " + std::to_string(wanted - 1) + " files");

  std::vector<corvane::platform::PathString> paths;
  for (int i = 2; i < argc; ++i) {
    auto path = corvane::platform::PathFromArgument(argv[i]);
    if (!path) {
      Complain(std::string("cannot open ") + argv[i] + ": the name is not valid UTF-8");
      return kFailed;
    }
    paths.push_back(std::move(*path));
  }

  MixJob job(paths[0].c_str(), paths[1].c_str());
  const bool firstLoaded = !job.Found(Problem::FirstCannotOpen) && !job.Found(Problem::FirstNotPcmWave);
  // Unlike the module, the tool does not replace OUTPUT with an empty file
  // when FIRST cannot be read.
  int outputError = 0;
  if (command == "write" && firstLoaded) {
    errno = 0;
    job.Save(paths[2].c_str());
    outputError = errno;
  } else if (command == "play" && firstLoaded) {
    job.Play();
  }
  const char* output = command == "write" ? argv[4] : "";
  const char* fate = command == "write" ? "written" : "played";
  return Report(job, argv[2], argv[3], output, outputError, fate) ? kOk : kFailed;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const std::bad_alloc&) {
    std::fputs("corvane: out of memory\n", stderr);
    return kFailed;
  }
}
