// Placement and draws: which frames of SECOND land on which of FIRST, window
// by window; times read to the nearest frame; the random offset; and the
// seeded draws, the same for a pair whatever else is drawn or in what order.
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include "mix/decimal_text.h"
#include "mix/draws.h"
#include "mix/placement.h"

namespace corvane::mix {
namespace {

// Real entries are cast from unsigned frame numbers and so are never negative, which leaves 0 free
// to mean SECOND's first frame.
constexpr std::int64_t kNone = -1;

// SECOND's frame for each frame of FIRST (kNone where none lands), from the
// definition rather than from runs.
std::vector<std::int64_t> Expected(std::uint64_t firstFrames, std::uint64_t secondFrames, std::uint64_t at,
                                   std::uint64_t offset, bool loop) {
  std::vector<std::int64_t> frames(firstFrames, kNone);
  // The offset is tested in the loop's condition, so a SECOND of no frames never reaches the
  // remainder below, which would divide by zero. A start at or past FIRST's end leaves all the
  // frames at kNone.
  for (std::uint64_t frame = at; frame < firstFrames && offset < secondFrames; ++frame) {
    const std::uint64_t read = offset + (frame - at);
    // Unlooped, SECOND is read once: 40 frames at 10 from offset 25 fill FIRST 10..24 with 25..39,
    // and frame 25 would read 40 and stops.
    if (!loop && read >= secondFrames) break;
    frames[frame] = static_cast<std::int64_t>(read % secondFrames);
  }
  return frames;
}

// The same from the runs of windows of `window` frames.
std::vector<std::int64_t> FromRuns(const Placement& placement, std::uint64_t firstFrames, std::uint64_t window) {
  std::vector<std::int64_t> frames(firstFrames, kNone);
  for (std::uint64_t start = 0; start < firstFrames; start += window) {
    // The last window may be short: 100 frames in windows of 7 end with a window of 2 at frame 98.
    const std::uint64_t length = std::min(window, firstFrames - start);
    // The end of the previous run, counted from the window's start, so it begins again at 0 for
    // each window.
    std::uint64_t last = 0;
    placement.RunsFor(start, length, [&](const PlacedRun& run) {
      // Gaps between runs are allowed, but a run may not start before the last one ended.
      EXPECT_GE(run.windowFrame, last) << "runs out of order";
      EXPECT_GT(run.frames, 0u);
      EXPECT_LE(run.windowFrame + run.frames, length) << "a run past its window";
      for (std::uint64_t i = 0; i < run.frames; ++i) {
        EXPECT_EQ(frames[start + run.windowFrame + i], kNone) << "a frame given twice";
        // A run's frames count straight up from secondFrame with no wrap, so a run that crossed
        // SECOND's end would give numbers that differ from those of Expected.
        frames[start + run.windowFrame + i] = static_cast<std::int64_t>(run.secondFrame + i);
      }
      last = run.windowFrame + run.frames;
    });
  }
  return frames;
}

// The loops column counts returns to SECOND's first frame, not passes through it: 90 frames over
// 30 are three passes but 2 returns. With offset 29, one frame is read, then 82 more in 30 + 30 +
// 22, which is 3 returns.
TEST(PlacementTest, RunsGiveEveryFrameOfTheDefinitionInWindowsOfAnySize) {
  const struct {
    std::uint64_t firstFrames, secondFrames, at, offset;
    bool loop;
    std::uint64_t mixed, loops;
    Unplaced unplaced;
  } cases[] = {
      {100, 100, 0, 0, false, 100, 0, Unplaced::No},  // today's mix
      {100, 40, 0, 0, false, 40, 0, Unplaced::No},
      {40, 100, 0, 0, false, 40, 0, Unplaced::No},
      {100, 40, 30, 0, false, 40, 0, Unplaced::No},
      {100, 40, 70, 0, false, 30, 0, Unplaced::No},  // SECOND runs past FIRST's end
      {100, 40, 10, 25, false, 15, 0, Unplaced::No},
      {100, 30, 0, 0, true, 100, 3, Unplaced::No},   // 30 + 30 + 30 + 10
      {90, 30, 0, 0, true, 90, 2, Unplaced::No},     // ends on SECOND's last frame
      {100, 30, 17, 29, true, 83, 3, Unplaced::No},  // one frame, then whole loops
      {100, 1, 5, 0, true, 95, 94, Unplaced::No},
      {100, 300, 20, 250, true, 80, 1, Unplaced::No},
      {100, 40, 100, 0, true, 0, 0, Unplaced::AtPastFirstEnd},
      {100, 40, 500, 0, false, 0, 0, Unplaced::AtPastFirstEnd},
      {100, 40, 0, 40, true, 0, 0, Unplaced::OffsetPastSecondEnd},
      {100, 0, 0, 0, true, 0, 0, Unplaced::OffsetPastSecondEnd},
      {0, 40, 0, 0, false, 0, 0, Unplaced::AtPastFirstEnd},
  };
  for (const auto& c : cases) {
    const Placement placement(c.firstFrames, c.secondFrames, c.at, c.offset, c.loop);
    const std::string what = std::to_string(c.firstFrames) + " frames, " + std::to_string(c.secondFrames) +
                             " of SECOND at " + std::to_string(c.at) + " from " + std::to_string(c.offset) +
                             (c.loop ? ", looped" : "");
    EXPECT_EQ(placement.unplaced(), c.unplaced) << what;
    EXPECT_EQ(placement.mixedFrames(), c.mixed) << what;
    EXPECT_EQ(placement.loops(), c.loops) << what;
    const std::vector<std::int64_t> expected = Expected(c.firstFrames, c.secondFrames, c.at, c.offset, c.loop);
    // Windows of 29, 30 and 31 put their edges just before, on and just after the end of a
    // 30-frame SECOND. A window of 1 makes each frame stand alone, and 1000 covers any FIRST in
    // the table at once.
    for (const std::uint64_t window : {1, 7, 29, 30, 31, 64, 1000}) {
      EXPECT_EQ(FromRuns(placement, c.firstFrames, window), expected) << what << ", windows of " << window;
    }
  }
}

TEST(PlacementTest, ARunIsCutWhereTheWindowOrSecondEnds) {
  // FIRST 15 lies 5 frames past the start at 10, so it reads SECOND 20 + 5 = 25, and the window
  // meets both SECOND's end and its own.
  const Placement placement(100, 30, 10, 20, true);
  std::vector<PlacedRun> runs;
  placement.RunsFor(15, 30, [&](const PlacedRun& run) { runs.push_back(run); });
  // FIRST 15..44 reads SECOND 25..29, then 0..24.
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].windowFrame, 0u);
  EXPECT_EQ(runs[0].secondFrame, 25u);
  EXPECT_EQ(runs[0].frames, 5u);
  EXPECT_EQ(runs[1].windowFrame, 5u);
  EXPECT_EQ(runs[1].secondFrame, 0u);
  EXPECT_EQ(runs[1].frames, 25u);
}

// The text is scaled by the rate and rounded: 0.16666666 s at 3 Hz is 0.49999998 of a frame and
// gives 0, while 0.16666667 s is 0.50000001 and gives 1. Signs, units, commas, exponents and empty
// text are refused, and so is a time whose frames would not fit in 64 bits, as with the eighteen
// nines.
TEST(PlacementTest, SecondsGoToTheNearestFrameExactly) {
  const struct {
    std::string_view seconds;
    std::uint32_t rate;
    std::optional<std::uint64_t> frames;
  } cases[] = {
      {"0", 44100, 0},          {"0.1", 44100, 4410},      {"1", 48000, 48000},
      {"2.5", 1, 3},            {"0.5", 3, 2},             {"1.5", 2, 3},  // halves go to the later frame
      {"0.16666666", 3, 0},     {"0.16666667", 3, 1},      {"3600.000011", 96000, 345600001},
      // Half a frame is 0.00001133786848072562... s at 44,100 Hz.
      {"0.0000113378684807257", 44100, 1}, {"0.0000113378684807256", 44100, 0},
      {".25", 8000, 2000},      {"12.", 8000, 96000},
      {"-1", 44100, std::nullopt}, {"+1", 44100, std::nullopt}, {"1s", 44100, std::nullopt},
      {"", 44100, std::nullopt},   {"1,5", 44100, std::nullopt}, {"1e2", 44100, std::nullopt},
      {"999999999999999999", 44100, std::nullopt},
  };
  for (const auto& c : cases) {
    // The optionals are compared whole, so a refusal cannot pass for a time of zero frames.
    EXPECT_EQ(FramesFromSeconds(c.seconds, c.rate), c.frames) << c.seconds << " s at " << c.rate;
  }
}

// An offset may go no further than still fills the frames FIRST has left. With 130 frames at 90,
// 10 are left, so the most is 130 - 10 = 120; with 5 frames at 98, it is 5 - 2 = 3. A shorter
// SECOND starts at 0 unless it loops, when any of its frames may come first.
TEST(PlacementTest, ARandomOffsetFillsWhatIsMixedWhereSecondIsLongEnough) {
  const struct {
    std::uint64_t firstFrames, secondFrames, at;
    bool loop;
    std::uint64_t least, most;
  } cases[] = {
      {100, 130, 0, false, 0, 30},  {100, 130, 90, false, 0, 120}, {100, 100, 0, true, 0, 0},
      {100, 40, 0, true, 0, 39},    {100, 40, 0, false, 0, 0},     {100, 40, 100, true, 0, 0},
      {100, 5, 98, false, 0, 3},
  };
  for (const auto& c : cases) {
    Draws draws(9);
    std::set<std::uint64_t> seen;
    // The widest range has 121 offsets, so 2000 draws leave room to meet them all, and the fixed
    // seed makes the outcome the same in each run.
    for (int i = 0; i < 2000; ++i) seen.insert(RandomOffset(c.firstFrames, c.secondFrames, c.at, c.loop, draws));
    EXPECT_EQ(*seen.begin(), c.least) << c.firstFrames << "/" << c.secondFrames << " at " << c.at;
    EXPECT_EQ(*seen.rbegin(), c.most) << c.firstFrames << "/" << c.secondFrames << " at " << c.at;
    // With the least and the most already matched, this count proves that no offset between them
    // was missed.
    EXPECT_EQ(seen.size(), c.most - c.least + 1) << "not every offset drawn";
  }
}

TEST(DrawsTest, AreTheWellKnownGeneratorAndHash) {
  // SplitMix64's published outputs from the seed 1234567.
  Draws draws(1234567);
  // The values must come in this order, as each call to Next moves the generator on.
  for (const std::uint64_t value : {6457827717110365317ull, 3203168211198807973ull, 9817491932198370423ull,
                                    4593380528125082431ull, 16408922859458223821ull}) {
    EXPECT_EQ(draws.Next(), value);
  }
  // With no bytes to take in, the hash is its starting value, so this line checks the constant
  // apart from the steps.
  EXPECT_EQ(Fnv1a(""), 0xCBF29CE484222325u);
  EXPECT_EQ(Fnv1a("a"), 0xAF63DC4C8601EC8Cu);
  EXPECT_EQ(Fnv1a("foobar"), 0x85944171F73967E8u);
}

std::uint64_t FirstDraw(std::uint64_t seed, std::string_view first, std::string_view second,
                        std::string_view output, DrawPurpose purpose) {
  // A new generator is made for each call, so nothing is carried over from earlier draws.
  return Draws::ForPair(seed, first, second, output, purpose).Next();
}

TEST(DrawsTest, APairsDrawsDependOnlyOnTheSeedItsNamesAndThePurpose) {
  // Drawn for many pairs in one order, then in the other, with other
  // purposes drawn between: each pair gets the same.
  std::vector<std::uint64_t> forward;
  for (int pair = 0; pair < 50; ++pair) {
    const std::string name = "clip" + std::to_string(pair) + ".wav";
    forward.push_back(FirstDraw(7, name, "bed.wav", "out/" + name, DrawPurpose::Offset));
  }
  for (int pair = 49; pair >= 0; --pair) {
    const std::string name = "clip" + std::to_string(pair) + ".wav";
    (void)FirstDraw(7, name, "bed.wav", "out/" + name, DrawPurpose::Snr);
    EXPECT_EQ(FirstDraw(7, name, "bed.wav", "out/" + name, DrawPurpose::Offset), forward[pair]);
  }
  // Fifty different first draws show that the names do reach the seed; a generator that ignored
  // them would pass the comparisons above.
  EXPECT_EQ(std::set<std::uint64_t>(forward.begin(), forward.end()).size(), forward.size());
  const std::uint64_t one = FirstDraw(0, "a", "b", "c", DrawPurpose::Offset);
  EXPECT_NE(FirstDraw(1, "a", "b", "c", DrawPurpose::Offset), one);
  EXPECT_NE(FirstDraw(0, "a", "b", "c", DrawPurpose::Snr), one);
  // "ab" and "" join to the same letters as "a" and "b", so the place where one name ends must
  // count too.
  EXPECT_NE(FirstDraw(0, "ab", "", "c", DrawPurpose::Offset), one);
  EXPECT_NE(FirstDraw(0, "a", "b", "d", DrawPurpose::Offset), one);
  // Fixed for good: a data set made again must draw the same.
  EXPECT_EQ(one, FirstDraw(0, "a", "b", "c", DrawPurpose::Offset));
}

TEST(DrawsTest, RangesIncludeBothEnds) {
  Draws draws(3);
  std::set<std::uint64_t> below;
  for (int i = 0; i < 1000; ++i) below.insert(draws.Below(5));
  EXPECT_EQ(below, (std::set<std::uint64_t>{0, 1, 2, 3, 4}));
  EXPECT_EQ(draws.Below(1), 0u);
  // These braces set steps directly, whereas Decibels::Whole below takes whole decibels. Between
  // draws by the step, so -5 to -3 has three outcomes.
  const Decibels low{-5};
  const Decibels high{-3};
  std::set<std::int64_t> between;
  for (int i = 0; i < 1000; ++i) between.insert(draws.Between(low, high).steps);
  EXPECT_EQ(between, (std::set<std::int64_t>{-5, -4, -3}));
  EXPECT_EQ(draws.Between(high, high), high);
  // The full range of SNRs, 0 to 20 dB, lands within it.
  for (int i = 0; i < 1000; ++i) {
    // Here the bounds alone are checked, since a thousand draws need not meet each step of so wide
    // a range.
    const Decibels snr = draws.Between(Decibels::Whole(0), Decibels::Whole(20));
    EXPECT_GE(snr, Decibels::Whole(0));
    EXPECT_LE(snr, Decibels::Whole(20));
  }
}

}  // namespace
}  // namespace corvane::mix
