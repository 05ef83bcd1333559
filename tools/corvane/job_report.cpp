/*
 * Turns the problems a mix job has gathered into complaints, in the order the job lists them. The
 * wording draws on two sources: the job supplies formats and the inputs' error numbers, while the
 * caller's names supply the file names and the output's error. The job is only read, so the caller
 * must remember how many problems it has told and pass that count as the start.
 */
#include "job_report.h"

#include <cerrno>
#include <cstring>

#include "complain.h"
#include "format_text.h"

namespace corvane::tool {
namespace {

std::string WhyNotWritten(int error) {
  // Zero means no cause is known, and the message then ends after the file name.
  if (error == 0) return "";
  if (error == EISDIR) return ": it is a folder; name a file in it";
  return std::string(": ") + std::strerror(error);
}

}  // namespace

void Report(const MixJob& job, const JobNames& names, std::size_t from) {
  const std::string& firstName = names.first.text;
  const std::string& secondName = names.second.text;
  // An empty output name marks a playing job, which changes the wording of the two "unmixed"
  // messages.
  const char* fate = names.output.empty() ? "played" : "written";
  // With three problems and `from` 2 only the third is told; a `from` at or past the end tells
  // nothing.
  for (std::size_t index = from; index < job.problems().size(); ++index) {
    // There is no default case, so a new Problem needs its own case here to be told.
    switch (job.problems()[index]) {
      case Problem::FirstCannotOpen:
        Complain("cannot open " + firstName + ": " + std::strerror(job.first().OpenError()));
        break;
      case Problem::SecondCannotOpen:
        Complain("cannot open " + secondName + ": " + std::strerror(job.second().OpenError()));
        break;
      case Problem::FirstCannotRead:
        Complain("cannot read " + firstName + ": " + std::strerror(job.first().ReadError()));
        break;
      case Problem::SecondCannotRead:
        Complain("cannot read " + secondName + ": " + std::strerror(job.second().ReadError()));
        break;
      case Problem::FirstNotPcmWave:
        Complain(firstName + " is not a PCM WAVE file");
        break;
      case Problem::SecondNotPcmWave:
        Complain(secondName + " is not a PCM WAVE file");
        break;
      case Problem::FormatsDiffer:
        Complain(secondName + " is " + FormatText(job.second().header) + ", " + firstName + " is " +
                 FormatText(job.first().header) + "; " + firstName + " is " + fate + " unmixed");
        break;
      case Problem::WidthNotMixed:
        Complain(std::to_string(job.first().header.bitsPerSample) + "-bit samples are not mixed; " + firstName +
                 " is " + fate + " unmixed");
        break;
      case Problem::OutputFailed:
        Complain("cannot write " + names.output + WhyNotWritten(names.outputError));
        break;
      case Problem::NoAudioDevice:
        Complain("no audio output device");
        break;
      case Problem::OutputRefusesFormat:
        Complain("the audio output cannot play " + FormatText(job.first().header));
        break;
      case Problem::PlaybackStopped:
        Complain("playback stopped: the audio output went away");
        break;
      case Problem::PlaybackStalled:
        Complain("playback stalled: the audio output stopped taking samples");
        break;
    }
  }
}

}  // namespace corvane::tool
