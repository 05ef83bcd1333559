// Decimal numbers given as text, turned into whole counts exactly: seconds
// into frames, decibels into their fixed-point steps. No floating point is
// involved, so "0.1" at 44,100 Hz is 4,410 frames on every build, and a
// time exactly half-way between two frames goes to the later one.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "mix/decibels.h"

namespace corvane::mix {

// round(text × multiplier), halves away from zero, for a multiplier up to
// 2^32 and text of digits with at most one decimal point ("12", "0.25",
// ".5", "3."), led by a sign when `signAllowed`, at most 64 characters
// long. Nothing for anything else or for a result past 2^62.
std::optional<std::int64_t> RoundedDecimal(std::string_view text, std::uint64_t multiplier, bool signAllowed);

// Seconds (no sign) to the nearest frame at `rate` frames a second.
std::optional<std::uint64_t> FramesFromSeconds(std::string_view seconds, std::uint32_t rate);

// Decibels with an optional sign, to the nearest 2^-32 dB.
std::optional<Decibels> DecibelsFromText(std::string_view db);

}  // namespace corvane::mix
