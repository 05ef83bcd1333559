#include "batch/shared_seconds.h"

#include <cstring>

#include "messages/refusal_text.h"
#include "module/mix_job.h"

namespace corvane::tool {

std::optional<std::string> WhyASecondCannotBeMixed(const std::vector<platform::Argument>& seconds) {
  for (const platform::Argument& name : seconds) {
    const LoadedSecond second(name.path->c_str());  // one at a time: memory stays that of one file
    if (!second.problem()) continue;
    const CWaveSound& sound = second.sound();
    switch (*second.problem()) {
      case Problem::SecondCannotOpen:
        return "cannot open " + name.text + ": " + std::strerror(sound.OpenError());
      case Problem::SecondCannotRead:
        return "cannot read " + name.text + ": " + std::strerror(sound.ReadError());
      case Problem::SecondNotPcmWave: {
        const std::optional<Refusal> why = RefusalShownBy(sound.header);
        return name.text + " is not a PCM WAVE file" + (why ? ": " + WhyRefused(*why, sound.header) : "");
      }
      default:
        continue;
    }
  }
  return std::nullopt;
}

}  // namespace corvane::tool
