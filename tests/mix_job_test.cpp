// Playing a mix: heard to its end, paused, stopped, or ended early by the
// output, then everything released.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <future>
#include <thread>

#include "job/mix_job.h"
#include "test_device.h"
#include "test_files.h"

namespace corvane::test {
namespace {

using namespace std::chrono_literals;

class PlayMixTest : public ::testing::Test {
 protected:
  platform::PathString In(const std::string& name, const Bytes& data) {
    return Utf16(dir.Write(name, CanonicalWave(1, 8000, 16, data)));
  }

  TestOutput output;
  TempDir dir;
};

TEST_F(PlayMixTest, ReturnsOnceTheDeviceHasPlayedTheMix) {
  const auto first = In("a.wav", Pattern(16000 * 10));  // ten seconds
  const auto second = In("b.wav", Bytes(16000 * 10, '\0'));
  auto playing = std::async(std::launch::async, [&] {
    MixJob job(first.c_str(), second.c_str());
    job.Play();
    return job.problems().empty();
  });
  EXPECT_EQ(playing.wait_for(200ms), std::future_status::timeout);
  output.PlayToEnd(0);
  ASSERT_EQ(playing.wait_for(10s), std::future_status::ready);
  EXPECT_TRUE(playing.get());
  const auto written = output.Written(0);
  EXPECT_EQ(Bytes(written.begin(), written.end()), Pattern(16000 * 10));
  // One device, the mix's, released once it was handed back.
  EXPECT_EQ(output.Ops(), "open prepare write reset unprepare close");
}

// A device that reports the block done with its latency still to play (as
// Windows does): the play goes on until the position reaches the mix's end,
// and a position that then stands still ends it without a problem.
TEST_F(PlayMixTest, DoneBeforeTheEndIsFollowedToTheEndOfThePosition) {
  const auto first = In("a.wav", Pattern(16000));  // one second
  output.ReportDoneAhead(8000);
  for (const bool heardOut : {true, false}) {
    auto playing = std::async(std::launch::async, [&] {
      MixJob job(first.c_str(), first.c_str());
      job.Play();
      return job.problems().empty();
    });
    const int device = heardOut ? 0 : 1;  // each job opens one device
    std::this_thread::sleep_for(100ms);
    output.Advance(device, 8000);  // reported done here
    EXPECT_EQ(playing.wait_for(400ms), std::future_status::timeout) << heardOut;
    const auto waited = std::chrono::steady_clock::now();
    if (heardOut) output.Advance(device, 8000);
    ASSERT_EQ(playing.wait_for(5s), std::future_status::ready) << heardOut;
    EXPECT_TRUE(playing.get()) << heardOut;
    const auto took = std::chrono::steady_clock::now() - waited;
    if (heardOut) {
      EXPECT_LT(took, 500ms);
    } else {
      EXPECT_GE(took, 1500ms);  // the position stood still for about two seconds
    }
  }
}

// The test device never plays this mix: to a person that is an output that
// stopped taking samples, not a mix that was heard.
TEST_F(PlayMixTest, MixThatNeverPlaysIsReportedStalled) {
  const auto first = In("a.wav", Pattern(160));  // ten milliseconds
  const auto started = std::chrono::steady_clock::now();
  MixJob job(first.c_str(), first.c_str());
  job.Play();
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(job.problems(), std::vector<Problem>{Problem::PlaybackStalled});
  EXPECT_GE(took, 1900ms);  // judged by the position standing still ...
  EXPECT_LT(took, 10s);     // ... for about two seconds
  EXPECT_EQ(output.Ops(), "open prepare write reset unprepare");
}

// Calls `step` with each position the job reports, on the job's thread, and
// answers what `step` asks.
class ScriptedWatcher final : public PlaybackWatcher {
 public:
  using Step = std::function<Request(std::uint64_t heardBytes, bool paused)>;
  explicit ScriptedWatcher(Step step) : step_(std::move(step)) {}
  Request Tick(std::uint64_t heardBytes, bool paused) override {
    seen.push_back(heardBytes);
    return step_(heardBytes, paused);
  }
  std::vector<std::uint64_t> seen;

 private:
  Step step_;
};

TEST_F(PlayMixTest, PositionThatKeepsMovingIsNoStallHoweverLongThePlay) {
  const auto first = In("a.wav", Pattern(16000));  // one second
  // Plays 500 bytes a turn: the mix takes three times its own second.
  ScriptedWatcher watcher([&](std::uint64_t, bool) {
    output.Advance(0, 500);
    return PlaybackWatcher::Request::Continue;
  });
  MixJob job(first.c_str(), first.c_str());
  job.Play(&watcher);
  EXPECT_TRUE(job.problems().empty());
  ASSERT_GE(watcher.seen.size(), 32u);  // more only if a done notice came late
  EXPECT_TRUE(std::is_sorted(watcher.seen.begin(), watcher.seen.end()));
  EXPECT_EQ(watcher.seen[31], 15500u);
}

TEST_F(PlayMixTest, TimePausedIsNoStall) {
  const auto first = In("a.wav", Pattern(16000));
  int pausedTicks = 0;
  bool resumed = false;
  ScriptedWatcher watcher([&](std::uint64_t heard, bool paused) {
    if (resumed) {
      output.PlayToEnd(0);
      return PlaybackWatcher::Request::Continue;
    }
    if (!paused) {
      if (heard == 4000) return PlaybackWatcher::Request::Pause;
      output.Advance(0, 4000);
      return PlaybackWatcher::Request::Continue;
    }
    output.PlayToEnd(0);  // nothing moves while the device is paused
    if (++pausedTicks < 30) return PlaybackWatcher::Request::Continue;  // three seconds
    resumed = true;
    return PlaybackWatcher::Request::Resume;
  });
  MixJob job(first.c_str(), first.c_str());
  job.Play(&watcher);
  EXPECT_TRUE(job.problems().empty());
  EXPECT_GE(std::count(watcher.seen.begin(), watcher.seen.end(), 4000u), 31);  // held through the pause
  EXPECT_EQ(output.Ops(), "open prepare write pause restart");
}

TEST_F(PlayMixTest, WatcherCanStopThePlayback) {
  const auto first = In("a.wav", Pattern(16000));
  ScriptedWatcher watcher([&](std::uint64_t heard, bool) {
    if (heard >= 1000) return PlaybackWatcher::Request::Stop;
    output.Advance(0, 500);
    return PlaybackWatcher::Request::Continue;
  });
  MixJob job(first.c_str(), first.c_str());
  job.Play(&watcher);
  EXPECT_TRUE(job.problems().empty());  // the person stopped it
  EXPECT_EQ(watcher.seen, (std::vector<std::uint64_t>{0, 500, 1000}));
  EXPECT_EQ(output.Ops(), "open prepare write reset unprepare");
}

struct PlaybackFault {
  const char* name;
  Op op;
  MMRESULT result;
  Problem problem;
};
void PrintTo(const PlaybackFault& c, std::ostream* os) { *os << c.name; }

class PlaybackFaultTest : public PlayMixTest, public ::testing::WithParamInterface<PlaybackFault> {};

TEST_P(PlaybackFaultTest, EndsThePlaybackAndSaysWhy) {
  output.Fail(GetParam().op, GetParam().result, -1);
  const auto first = In("a.wav", Pattern(16000 * 60));
  MixJob job(first.c_str(), first.c_str());
  job.Play();
  EXPECT_EQ(job.problems(), std::vector<Problem>{GetParam().problem});
  EXPECT_FALSE(output.Holds(0));
}

INSTANTIATE_TEST_SUITE_P(
    Faults, PlaybackFaultTest,
    ::testing::Values(PlaybackFault{"NoDevice", Op::Open, MMSYSERR_BADDEVICEID, Problem::NoAudioDevice},
                      PlaybackFault{"NoDriver", Op::Open, MMSYSERR_NODRIVER, Problem::NoAudioDevice},
                      PlaybackFault{"FormatRefused", Op::Open, WAVERR_BADFORMAT, Problem::OutputRefusesFormat},
                      PlaybackFault{"WriteRefused", Op::Write, MMSYSERR_NODRIVER, Problem::PlaybackStopped},
                      PlaybackFault{"PositionUnknown", Op::Position, MMSYSERR_NODRIVER, Problem::PlaybackStopped}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace corvane::test
