// The level and placement of SECOND that a plan may ask for, and the one
// reading of them from decimal text, which the tool's options, the C plan
// and a batch list's per-pair field all call, so a value is taken and
// refused in the same words everywhere.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "mix/decibels.h"
#include "mix/mix_window.h"

namespace corvane {

struct Controls {
  std::optional<mix::Decibels> gain;     // --gain DB
  std::optional<mix::Decibels> snrLow;   // --snr DB (low == high) or LOW:HIGH
  std::optional<mix::Decibels> snrHigh;
  std::string at;      // --at SECONDS, checked decimal text; empty: 0
  std::string offset;  // --offset SECONDS; empty: 0
  bool randomOffset = false;  // --offset random
  bool loop = false;
  std::uint64_t seed = 0;
  mix::Rule rule = mix::Rule::Headroom;

  // Whether anything but today's mix is asked (a seed alone asks nothing).
  bool Asked() const {
    return gain || snrLow || !at.empty() || !offset.empty() || randomOffset || loop || rule != mix::Rule::Headroom;
  }
};

// The names a control is given by, without dashes: "gain", "snr", "at",
// "offset", "loop", "seed", "rule". Sets `name` from `value` (a flag's
// value is "" or yes/no), or gives why not, worded to follow the control's
// name ("takes decibels from -120 to 60"). An unknown name is refused too.
std::optional<std::string> SetControl(Controls& controls, std::string_view name, std::string_view value);

// A gain and an SNR each replace the other: the last given holds.
// A list of controls, "gain=-3,at=1.5,loop", applied over `controls`:
// why not, naming the control, when one is refused.
std::optional<std::string> SetControls(Controls& controls, std::string_view list);

}  // namespace corvane
