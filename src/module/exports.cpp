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

}  // namespace

extern "C" CORVANE_EXPORT int CorvaneWrite(const CorvanePathChar* firstPath,
                                           const CorvanePathChar* secondPath,
                                           const CorvanePathChar* outputPath) {
  corvane::MixJob job(Path(firstPath), Path(secondPath));
  job.Save(Path(outputPath));
  return kResult;
}

extern "C" CORVANE_EXPORT int CorvanePlay(const CorvanePathChar* firstPath,
                                          const CorvanePathChar* secondPath) {
  corvane::MixJob job(Path(firstPath), Path(secondPath));
  job.Play();
  return kResult;
}
