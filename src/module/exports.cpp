// The entry points a host calls. The first two give 999 whatever happens
// inside: their hosts cannot learn of failures, so nothing here may crash or
// leak. The reporting ones give the tool's status and words.
#include "corvane.h"
#include "module/message_buffer.h"
#include "job/mix_job.h"
#include "job/reported_job.h"

namespace {

// The public header spells the path type for C; inside it is the platform's.
static_assert(sizeof(CorvanePathChar) == sizeof(corvane::PathChar));
const corvane::PathChar* Path(const CorvanePathChar* path) {
  return reinterpret_cast<const corvane::PathChar*>(path);
}

constexpr int kResult = 999;

// No exception may cross into a C host. The job's own members report
// failures as results; what is left is the job running out of memory for
// its list of problems, after which there is nothing more to do.
template <typename Job>
int Run(Job job) noexcept {
  try {
    job();
  } catch (...) {
  }
  return kResult;
}

// As Run, for a job that reports: what it found goes into the host's buffer.
template <typename Job>
int RunReported(Job job, char* message, std::size_t messageSize) noexcept {
  corvane::Reported reported{corvane::JobStatus::Failed, "out of memory"};
  try {
    reported = job();
  } catch (...) {
  }
  corvane::CopyMessage(reported.message, message, messageSize);
  return static_cast<int>(reported.status);
}

}  // namespace

extern "C" CORVANE_EXPORT int CORVANE_CALL CorvaneWrite(const CorvanePathChar* firstPath,
                                           const CorvanePathChar* secondPath,
                                           const CorvanePathChar* outputPath) {
  return Run([&] {
    corvane::MixJob job(Path(firstPath), Path(secondPath));
    job.Save(Path(outputPath));
  });
}

extern "C" CORVANE_EXPORT int CORVANE_CALL CorvanePlay(const CorvanePathChar* firstPath,
                                          const CorvanePathChar* secondPath) {
  return Run([&] {
    corvane::MixJob job(Path(firstPath), Path(secondPath));
    job.Play();
  });
}

extern "C" CORVANE_EXPORT int CORVANE_CALL CorvaneWriteReport(const char* firstPath, const char* secondPath,
                                                 const char* outputPath, char* message,
                                                 size_t messageSize) {
  return RunReported([&] { return corvane::WriteReported(firstPath, secondPath, outputPath); }, message,
                     messageSize);
}

extern "C" CORVANE_EXPORT int CORVANE_CALL CorvanePlayReport(const char* firstPath, const char* secondPath,
                                                char* message, size_t messageSize) {
  return RunReported([&] { return corvane::PlayReported(firstPath, secondPath); }, message, messageSize);
}

extern "C" CORVANE_EXPORT int CORVANE_CALL CorvaneCheckSound(const char* path, char* message,
                                                size_t messageSize) {
  return RunReported([&] { return corvane::CheckReported(path); }, message, messageSize);
}
