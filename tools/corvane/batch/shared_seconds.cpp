/*
 * Tries to load a SECOND and turns the problem met, if there is one, into a message with the
 * file's name and the cause.
 */
#include "batch/shared_seconds.h"

#include <cstring>

#include "messages/refusal_text.h"
#include "module/mix_job.h"

namespace corvane::tool {

std::optional<std::string> WhySecondCannotBeMixed(const platform::Argument& name) {
  const LoadedSecond second(name.path->c_str());
  if (!second.problem()) return std::nullopt;
  const CWaveSound& sound = second.sound();
  switch (*second.problem()) {
    case Problem::SecondCannotOpen:
      return "cannot open " + name.text + ": " + std::strerror(sound.OpenError()) + "; nothing is mixed";
    case Problem::SecondCannotRead:
      return "cannot read " + name.text + ": " + std::strerror(sound.ReadError()) + "; nothing is mixed";
    case Problem::SecondNotPcmWave: {
      // The header may show no reason; the message then ends at "not a PCM WAVE file".
      const std::optional<Refusal> why = RefusalShownBy(sound.header);
      return name.text + " is not a PCM WAVE file" + (why ? ": " + WhyRefused(*why, sound.header) : "") +
             "; nothing is mixed";
    }
    // Any other problem gives nothing, just as no problem does.
    default:
      return std::nullopt;
  }
}

}  // namespace corvane::tool
