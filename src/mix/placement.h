// Where SECOND goes in FIRST: it starts `at` frames into FIRST, is read
// from `offset` frames into itself, and, looped, starts again from its first
// frame until FIRST ends. For any window of FIRST, RunsFor gives the runs of
// SECOND's frames that land in it, so a streamed writer working window by
// window and a whole-file mix (one window) mix the same frames.
#pragma once

#include <algorithm>
#include <cstdint>

namespace corvane::mix {

class Draws;

// `frames` of SECOND from `secondFrame` on land on the window's frames from
// `windowFrame` (counted from the window's start) on.
struct PlacedRun {
  std::uint64_t windowFrame;
  std::uint64_t secondFrame;
  std::uint64_t frames;
};

// Why nothing is mixed, for the words of a pair that goes out unmixed.
enum class Unplaced {
  No,                   // SECOND lands on mixedFrames() frames of FIRST
  AtPastFirstEnd,       // at is at or past FIRST's end
  OffsetPastSecondEnd,  // offset is at or past SECOND's end (or SECOND has no frames), looped or not
};

class Placement {
 public:
  Placement(std::uint64_t firstFrames, std::uint64_t secondFrames, std::uint64_t at, std::uint64_t offset,
            bool loop);

  Unplaced unplaced() const { return unplaced_; }
  // FIRST's frames at() .. at() + mixedFrames() take SECOND.
  std::uint64_t at() const { return at_; }
  std::uint64_t mixedFrames() const { return mixed_; }
  // The times SECOND started again from its first frame.
  std::uint64_t loops() const { return mixed_ == 0 ? 0 : (offset_ + mixed_ - 1) / secondFrames_; }

  // Calls each(const PlacedRun&) for the runs landing in FIRST's frames
  // windowStart .. windowStart + windowFrames, in order.
  template <class Each>
  void RunsFor(std::uint64_t windowStart, std::uint64_t windowFrames, Each&& each) const {
    const std::uint64_t from = std::max(windowStart, at_);
    const std::uint64_t to = std::min(windowStart + windowFrames, at_ + mixed_);
    for (std::uint64_t frame = from; frame < to;) {
      // Without a loop the position never reaches secondFrames_.
      const std::uint64_t secondFrame = (offset_ + (frame - at_)) % secondFrames_;
      const std::uint64_t frames = std::min(to - frame, secondFrames_ - secondFrame);
      each(PlacedRun{frame - windowStart, secondFrame, frames});
      frame += frames;
    }
  }

 private:
  std::uint64_t secondFrames_;
  std::uint64_t at_;
  std::uint64_t offset_;
  std::uint64_t mixed_ = 0;
  Unplaced unplaced_ = Unplaced::No;
};

// The offset of `--offset random`: uniform over the frames from which
// SECOND fills all of FIRST from `at` to its end, where SECOND is long
// enough; looped and too short, uniform over all of SECOND's frames (any
// phase of the loop fills it); else 0, so that as much as can be is mixed.
std::uint64_t RandomOffset(std::uint64_t firstFrames, std::uint64_t secondFrames, std::uint64_t at, bool loop,
                           Draws& draws);

}  // namespace corvane::mix
