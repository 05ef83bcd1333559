// Playing a mix: heard to its end, then everything released.
#include <gtest/gtest.h>

#include <future>

#include "module/mix_job.h"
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
  // The second sound is released first, then the mix, after it was handed back.
  EXPECT_EQ(output.Ops(), "open open prepare write close reset unprepare close");
}

TEST_F(PlayMixTest, GivesUpWaitingSoonAfterTheMixsDuration) {
  const auto first = In("a.wav", Pattern(160));  // ten milliseconds
  const auto started = std::chrono::steady_clock::now();
  MixJob job(first.c_str(), first.c_str());
  job.Play();  // the test device never plays it out
  EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);
  EXPECT_TRUE(job.problems().empty());
}

TEST_F(PlayMixTest, WithoutADeviceReturnsAtOnceAndSaysSo) {
  output.Fail(Op::Open, MMSYSERR_BADDEVICEID, -1);
  const auto first = In("a.wav", Pattern(16000 * 60));
  MixJob job(first.c_str(), first.c_str());
  job.Play();
  EXPECT_TRUE(job.Found(Problem::NoAudioDevice));
  EXPECT_EQ(output.Ops(), "open open");
}

}  // namespace
}  // namespace corvane::test
