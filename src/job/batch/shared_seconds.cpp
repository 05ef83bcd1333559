/*
 * Loads a SECOND through the cache and turns what CheckedSecond says of it into one refusal, or
 * nothing when it says nothing.
 */
#include "job/batch/shared_seconds.h"

#include <new>

#include "job/job.h"

namespace corvane {

std::optional<SecondRefused> WhySecondCannotBeMixed(SecondCache& seconds, const platform::Argument& name,
                                                    Words words) {
  std::shared_ptr<const LoadedSecond> second;
  // Exceptions other than running out of memory pass to the caller.
  try {
    second = seconds.Get(*name.path);
  } catch (const std::bad_alloc&) {
    return SecondRefused{"out of memory while reading " + name.text, CORVANE_REASON_READ_ERROR};
  }
  const JobEnd end = CheckedSecond(*second, name, words);
  if (end.lines.empty()) return std::nullopt;
  return SecondRefused{end.lines.front() + "; nothing is mixed", end.reason};
}

}  // namespace corvane
