/*
 * Turns a plan's controls into a placement, a level and a rule for one pair, then mixes runs of
 * frames by them. The constructor settles the placement and a fixed gain; when an SNR is asked,
 * the caller sums the power of the runs through AddRunPower and hands it to Measured before the
 * first MixRun. MixRun does not look at the problem, so callers check it first.
 */
#include "job/pair_mix.h"

#include <algorithm>

#include "job/mix_job.h"
#include "mix/decimal_text.h"
#include "mix/draws.h"
#include "sound/wave_format.h"

namespace corvane {
namespace {

std::uint64_t Frames(std::string_view seconds, std::uint32_t rate) {
  // The text was checked when it was set: it has a count at every rate.
  return seconds.empty() ? 0 : mix::FramesFromSeconds(seconds, rate).value_or(0);
}

// A random offset depends on `at`, so that must be known first; the draw is keyed by the seed, the
// pair's names and its own purpose.
std::uint64_t OffsetOf(const Controls& controls, const PairNames& names, std::uint32_t rate, std::uint64_t firstFrames,
                       std::uint64_t secondFrames, std::uint64_t at) {
  if (!controls.randomOffset) return Frames(controls.offset, rate);
  mix::Draws draws =
      mix::Draws::ForPair(controls.seed, names.first, names.second, names.output, mix::DrawPurpose::Offset);
  return mix::RandomOffset(firstFrames, secondFrames, at, controls.loop, draws);
}

std::optional<mix::Decibels> SnrOf(const Controls& controls, const PairNames& names) {
  // Both bounds are needed for an SNR; equal bounds are taken as they are, without a draw.
  if (!controls.snrLow || !controls.snrHigh) return std::nullopt;
  if (*controls.snrLow == *controls.snrHigh) return controls.snrLow;
  mix::Draws draws = mix::Draws::ForPair(controls.seed, names.first, names.second, names.output, mix::DrawPurpose::Snr);
  return draws.Between(*controls.snrLow, *controls.snrHigh);
}

}  // namespace

// Members initialize in the header's declaration order: at_ feeds offset_, and both feed
// placement_, so those fields cannot be reordered.
PairMix::PairMix(const Controls& controls, const PairNames& names, const WaveFileHeader& format,
                 std::uint64_t firstFrames, std::uint64_t secondFrames)
    : at_(Frames(controls.at, format.samplesPerSecond)),
      offset_(OffsetOf(controls, names, format.samplesPerSecond, firstFrames, secondFrames, at_)),
      placement_(firstFrames, secondFrames, at_, offset_, controls.loop),
      snr_(SnrOf(controls, names)),
      rule_(controls.rule),
      frameBytes_(std::max<std::uint32_t>(BlockAlignment(format.channels, format.bitsPerSample), 1)),
      bits_(format.bitsPerSample),
      channels_(std::max<int>(format.channels, 1)) {
  done_.at = at_;
  done_.offset = offset_;
  done_.loops = placement_.loops();
  done_.atText = controls.at;
  done_.offsetText = controls.offset;
  if (snr_) done_.snrAsked = snr_->ToDouble();
  // An unplaced pair returns before the gain is set, so done_ reports 0 dB for it.
  switch (placement_.unplaced()) {
    case mix::Unplaced::No: break;
    case mix::Unplaced::AtPastFirstEnd: problem_ = Problem::AtPastFirstEnd; return;
    case mix::Unplaced::OffsetPastSecondEnd: problem_ = Problem::OffsetPastSecondEnd; return;
  }
  if (controls.gain) {
    level_ = *mix::LevelFor(*controls.gain);  // in range: checked when set
    done_.gainDb = controls.gain->ToDouble();
  }
}

bool PairMix::Plain() const {
  return !snr_ && level_.unity() && rule_ == mix::Rule::Headroom && at_ == 0 && offset_ == 0 &&
         done_.loops == 0 && !problem_;
}

void PairMix::AddRunPower(mix::Power& power, const std::uint8_t* first, const std::uint8_t* second,
                          std::uint64_t frames) const {
  // Counts samples, not frames: 480 stereo frames are 960 samples.
  mix::AddPower(power, first, second, static_cast<std::size_t>(frames * static_cast<std::uint64_t>(channels_)), bits_);
}

void PairMix::Measured(const mix::Power& power) {
  if (!snr_) return;
  const mix::SnrGain found = mix::GainForSnr(power, *snr_);
  switch (found.outcome) {
    case mix::SnrGainOutcome::Found: break;
    case mix::SnrGainOutcome::FirstSilent: problem_ = Problem::FirstSilent; return;
    case mix::SnrGainOutcome::SecondSilent: problem_ = Problem::SecondSilent; return;
    case mix::SnrGainOutcome::OutOfReach:
      // Recorded though never applied: level_ stays as it was.
      done_.gainDb = found.gain.ToDouble();
      problem_ = Problem::SnrOutOfReach;
      return;
  }
  // Replaces a fixed gain, if one was set, and must precede SnrOf, which reads level_.
  level_ = *mix::LevelFor(found.gain);
  done_.gainDb = found.gain.ToDouble();
  done_.snrDb = mix::SnrOf(power, level_);
}

void PairMix::MixRun(std::uint8_t* first, const std::uint8_t* second, std::uint64_t frames) {
  mix::MixWindow(first, second, static_cast<std::size_t>(frames * static_cast<std::uint64_t>(channels_)), bits_, level_,
                 rule_, counts_);
  // Assigned, not added, because the same counts_ goes into each run.
  done_.saturated = counts_.clipped;
}

}  // namespace corvane
