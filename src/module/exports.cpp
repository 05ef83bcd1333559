// The two entry points a host calls. Whatever happens inside, the host gets
// 999: it cannot learn of failures, so nothing here may crash or leak.
#include "corvane.h"
#include "module/mix_job.h"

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
