#include "job_report.h"

#include <cerrno>
#include <cstring>

#include "complain.h"

namespace corvane::tool {
namespace {

std::string WhyNotOpened(const platform::Argument& argument) {
  errno = 0;
  std::FILE* file = platform::OpenFile(argument.path->c_str(), "rb");
  if (file == nullptr && errno != 0) return std::strerror(errno);
  if (file != nullptr) std::fclose(file);
  return "not a name this system can pass on";
}

}  // namespace

bool Report(const MixJob& job, const JobNames& names) {
  const std::string& firstName = names.first.text;
  const std::string& secondName = names.second.text;
  const char* fate = names.output.empty() ? "played" : "written";
  for (Problem problem : job.problems()) {
    switch (problem) {
      case Problem::FirstCannotOpen:
        Complain("cannot open " + firstName + ": " + WhyNotOpened(names.first));
        break;
      case Problem::SecondCannotOpen:
        Complain("cannot open " + secondName + ": " + WhyNotOpened(names.second));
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
        Complain("cannot write " + names.output +
                 (names.outputError != 0 ? ": " + std::string(std::strerror(names.outputError)) : ""));
        break;
      case Problem::NoAudioDevice:
        Complain("no audio output device");
        break;
    }
  }
  return job.problems().empty();
}

}  // namespace corvane::tool
