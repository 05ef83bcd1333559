#include "job/plan.h"

#include <string>

#include "ledger/made_ledger.h"

namespace corvane {

std::uint64_t ShapingDigest(const Plan& plan) {
  // Named fields, so an option added later never reads as another's value.
  // The words, the stop and what an unmixed pair writes shape no mix.
  std::string text = "convert=" + std::to_string(plan.convert ? 1 : 0) + ";";
  return ledger::OptionsDigest(text);
}

}  // namespace corvane
