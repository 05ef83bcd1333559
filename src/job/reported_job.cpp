/*
 * Runs a mix, a play or a load check from a host's raw names and returns a status with its text.
 * Names are turned into arguments and refused before any sound is loaded, the first bad one in the
 * order passed deciding the message. Then the job runs, and its problems are put into words once
 * it has finished.
 */
#include "job/reported_job.h"

#include <optional>
#include <string>
#include <vector>

#include "platform/output_file.h"
#include "report/job_messages.h"

namespace corvane {
namespace {

using platform::Argument;

// A null name becomes an empty one, which Unusable then refuses, so null needs no case of its own.
Argument NamedBy(const char* name) { return platform::ArgumentFromName(name == nullptr ? "" : name); }

// The tool refuses these on its command line before any file is opened.
std::optional<Reported> Unusable(const Argument& name) {
  // Tested first, so that an empty name gets its own message. Past both tests `path` holds a
  // value, which the callers dereference unchecked.
  if (name.text.empty()) return Reported{JobStatus::Failed, "an empty name is not a file"};
  if (!name.path) return Reported{JobStatus::Failed, CannotPassOnText(name.text)};
  return std::nullopt;
}

std::string OneText(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += (text.empty() ? "" : "\n") + line;
  return text;
}

// A mix that found nothing has nothing to say: no words are built for it.
Reported Told(const MixJob& job, const JobNames& names) {
  if (job.problems().empty()) return {StatusOf(job), ""};
  return {StatusOf(job), OneText(JobMessages(job, names))};
}

}  // namespace

Reported WriteReported(const char* firstName, const char* secondName, const char* outputName) {
  const Argument first = NamedBy(firstName);
  const Argument second = NamedBy(secondName);
  const Argument output = NamedBy(outputName);
  for (const Argument* name : {&first, &second, &output}) {
    if (auto refused = Unusable(*name)) return *refused;
  }
  MixJob job(first.path->c_str(), second.path->c_str());
  int outputError = 0;
  if (job.FirstLoaded()) {
    platform::OutputFile file(output.path->c_str());
    job.Save(file);
    // Copied out because `file` ends with this block while the messages are built after it; it
    // stays 0 when FIRST did not load.
    outputError = file.error();
  }
  return Told(job, {first, second, output.text, outputError});
}

Reported PlayReported(const char* firstName, const char* secondName) {
  const Argument first = NamedBy(firstName);
  const Argument second = NamedBy(secondName);
  for (const Argument* name : {&first, &second}) {
    if (auto refused = Unusable(*name)) return *refused;
  }
  MixJob job(first.path->c_str(), second.path->c_str());
  job.Play();
  return Told(job, {first, second, "", 0});
}

Reported CheckReported(const char* name) {
  const Argument sound = NamedBy(name);
  if (auto refused = Unusable(sound)) return *refused;
  const LoadedSecond loaded(sound.path->c_str());
  if (!loaded.problem()) return {JobStatus::Mixed, ""};
  return {JobStatus::Failed, LoadProblemText(*loaded.problem(), loaded.sound(), sound.text)};
}

}  // namespace corvane
