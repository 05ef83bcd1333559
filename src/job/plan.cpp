#include "job/plan.h"

#include <string>

#include "ledger/made_ledger.h"

namespace corvane {
namespace {

std::string LevelText(const std::optional<mix::Decibels>& level) {
  return level ? std::to_string(level->steps) : "-";
}

}  // namespace

std::uint64_t ShapingDigest(const Plan& plan) {
  // Named fields, so an option added later never reads as another's value.
  // The words, the stop and what an unmixed pair writes shape no mix. A
  // seed shapes only what a random draw makes, and is kept all the same.
  const Controls& controls = plan.controls;
  const std::string text = "convert=" + std::to_string(plan.convert ? 1 : 0) +
                           ";gain=" + LevelText(controls.gain) + ";snr=" + LevelText(controls.snrLow) + ":" +
                           LevelText(controls.snrHigh) + ";at=" + controls.at + ";offset=" + controls.offset +
                           ";random=" + std::to_string(controls.randomOffset ? 1 : 0) +
                           ";loop=" + std::to_string(controls.loop ? 1 : 0) + ";seed=" + std::to_string(controls.seed) +
                           ";rule=" + std::to_string(static_cast<int>(controls.rule)) + ";";
  return ledger::OptionsDigest(text);
}

}  // namespace corvane
