// The controls of a plan brought to one pair: where SECOND lands (at,
// offset, loop), the SNR drawn and the gain it needs once the powers are
// measured, and the mix of each window by the rule. The whole-file and the
// streamed roads both run their frames through this, so they mix alike.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "job/controls.h"
#include "mix/decibels.h"
#include "mix/level.h"
#include "mix/mix_window.h"
#include "mix/placement.h"
#include "mix/snr.h"
#include "sound/wave_sound.h"

namespace corvane {

enum class Problem;

// The names a pair's draws come from (UTF-8, as the pair gives them).
struct PairNames {
  std::string_view first;
  std::string_view second;
  std::string_view output;
};

// What the mix did with SECOND, for the outcome and a record.
struct MixDone {
  double gainDb = 0;             // the gain applied
  std::optional<double> snrDb;   // measured, when an SNR was asked
  std::optional<double> snrAsked;  // the ratio asked (drawn from a range)
  std::uint64_t at = 0;          // frames
  std::uint64_t offset = 0;
  std::uint64_t loops = 0;
  std::uint64_t saturated = 0;   // samples held at full scale
  std::string atText;            // as the plan gave it, for the words
  std::string offsetText;
};

class PairMix {
 public:
  // `format` is FIRST's and SECOND's (the same); the frame counts are whole frames.
  PairMix(const Controls& controls, const PairNames& names, const WaveFileHeader& format, std::uint64_t firstFrames,
          std::uint64_t secondFrames);

  // Why nothing is mixed: set by placement, or by Measured.
  const std::optional<Problem>& problem() const { return problem_; }
  // Nothing to place, scale or add: today's mix, byte for byte.
  bool Plain() const;
  // Whether the powers must be measured (Measured called) before the mix.
  bool NeedsPower() const { return snr_.has_value() && !problem_; }
  const mix::Placement& placement() const { return placement_; }
  std::uint32_t frameBytes() const { return frameBytes_; }
  int bits() const { return bits_; }

  // Adds to `power` the run's samples: `first` at the window's frame, `second` the run's frames.
  void AddRunPower(mix::Power& power, const std::uint8_t* first, const std::uint8_t* second,
                   std::uint64_t frames) const;
  // The gain for the SNR asked over `power`, or the problem that leaves the pair unmixed.
  void Measured(const mix::Power& power);
  // Mixes a run of `frames` of SECOND into FIRST's frames at `first`.
  void MixRun(std::uint8_t* first, const std::uint8_t* second, std::uint64_t frames);

  const MixDone& done() const { return done_; }

 private:
  std::optional<Problem> problem_;
  std::uint64_t at_;
  std::uint64_t offset_;
  mix::Placement placement_;
  std::optional<mix::Decibels> snr_;
  std::optional<mix::Power> power_;
  mix::Level level_;
  mix::Rule rule_;
  std::uint32_t frameBytes_;
  int bits_;
  int channels_;
  mix::Counts counts_;
  MixDone done_;
};

}  // namespace corvane
