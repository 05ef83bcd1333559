// The signal-to-noise ratio: the powers of FIRST and SECOND over the frames
// where SECOND sounds in the mix, and the gain that puts SECOND at a given
// ratio below FIRST, 10 × log10(ΣFIRST² / Σ(gain × SECOND)²) = snr. The
// gain comes out in decibels, to go through LevelFor like any other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "mix/decibels.h"
#include "mix/level.h"

namespace corvane::mix {

// The ratios a plan may ask for.
inline constexpr Decibels kLeastSnr = Decibels::Whole(-120);
inline constexpr Decibels kMostSnr = Decibels::Whole(120);

// Sums of squares, 8-bit samples measured from their midpoint. A WAVE file
// holds under 2^31 16-bit samples, each square at most 2^30, so neither sum
// can pass 2^61 however SECOND is looped under FIRST.
struct Power {
  std::uint64_t first = 0;
  std::uint64_t second = 0;
};

// Adds `count` elements of each (bits 8 or 16, raw little-endian bytes).
void AddPower(Power& power, const std::uint8_t* first, const std::uint8_t* second, std::size_t count, int bits);

enum class SnrGainOutcome {
  Found,
  FirstSilent,   // no gain gives a ratio to silence
  SecondSilent,  // nor a silent SECOND one
  OutOfReach,    // the gain needed lies outside kLeastGain..kMostGain
};

struct SnrGain {
  SnrGainOutcome outcome = SnrGainOutcome::Found;
  Decibels gain;  // the gain needed, also when out of reach, so words can give it
};

// The gain for `snr` (within kLeastSnr..kMostSnr) over `power`.
SnrGain GainForSnr(const Power& power, Decibels snr);

// The ratio that `level` gives over `power`, for a record: 10 × log10 of
// ΣFIRST² / (factor² × ΣSECOND²), nothing when either is silent. In double
// precision through libm, as it changes no byte.
std::optional<double> SnrOf(const Power& power, const Level& level);

}  // namespace corvane::mix
