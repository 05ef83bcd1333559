// Playing through the system's own waveOut API (under the suite, Wine's
// winmm). What runs depends on whether the system has an audio output: the
// suite's Wine prefix has none; on_pulse.sh runs the tests that need one on a
// private sound server.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "corvane.h"
#include "module_library.h"
#include "position_checks.h"
#include "sound/wave_sound.h"
#include "test_files.h"

namespace corvane::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr DWORD kQueuedOrPrepared = WHDR_PREPARED | WHDR_INQUEUE;

bool HaveOutput() { return waveOutGetNumDevs() > 0; }

// 16-bit mono at 8000 Hz: 16000 bytes a second.
Bytes Seconds(double seconds) { return Pattern(static_cast<std::size_t>(seconds * 8000) * 2); }

class WinmmTest : public ::testing::Test {
 protected:
  platform::PathString In(const std::string& name, const Bytes& data) {
    return Utf16(dir.Write(name, CanonicalWave(1, 8000, 16, data)));
  }

  std::chrono::milliseconds TimePlay(const platform::PathString& first, const platform::PathString& second) {
    const auto play = module.Function<decltype(&CorvanePlay)>("CorvanePlay");
    const auto started = Clock::now();
    EXPECT_EQ(play(first.c_str(), second.c_str()), 999);
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);
  }

  void SetUp() override { ASSERT_TRUE(module.loaded()) << module.error(); }

  ModuleLibrary module{CORVANE_MODULE_PATH};
  TempDir dir;
};

class WithoutOutput : public WinmmTest {
 protected:
  void SetUp() override {
    if (HaveOutput()) GTEST_SKIP() << "this system has an audio output";
    WinmmTest::SetUp();
  }
};

class WithOutput : public WinmmTest {
 protected:
  void SetUp() override {
    if (!HaveOutput()) GTEST_SKIP() << "no audio output here (tests/windows/on_pulse.sh provides one)";
    WinmmTest::SetUp();
  }
};

TEST_F(WithoutOutput, OpenFailsWithBadDeviceId) {
  WAVEFORMATEX format{WAVE_FORMAT_PCM, 1, 8000, 16000, 2, 16, 0};
  HWAVEOUT device = nullptr;
  EXPECT_EQ(waveOutOpen(&device, WAVE_MAPPER, &format, 0, 0, CALLBACK_NULL), MMSYSERR_BADDEVICEID);
}

TEST_F(WithoutOutput, SoundKeepsItsSamplesAndPlayFails) {
  CWaveSound sound;
  EXPECT_EQ(sound.Load(In("a.wav", Seconds(0.1)).c_str()), 1);
  EXPECT_EQ(sound.OpenForItsFormat(), 0);
  EXPECT_EQ(sound.device, nullptr);
  EXPECT_EQ(sound.sampleBytes, 1600u);
  EXPECT_EQ(sound.Play(), 0);
  EXPECT_EQ(sound.Stop(), 0);
}

TEST_F(WithoutOutput, CorvanePlayReturnsAtOnce) {
  const auto first = In("a.wav", Seconds(30));
  EXPECT_LT(TimePlay(first, first), 5s);
}

// What the sound object is built for: a reset hands a queued block back,
// with its WOM_DONE, on the thread that called it and before it returns.
struct Notices {
  std::atomic<DWORD> doneThread{0};
  std::atomic<int> done{0};
};

void CALLBACK RecordDone(HWAVEOUT, UINT message, DWORD_PTR instance, DWORD_PTR, DWORD_PTR) {
  if (message != WOM_DONE) return;
  auto* notices = reinterpret_cast<Notices*>(instance);
  notices->doneThread = GetCurrentThreadId();
  ++notices->done;
}

TEST_F(WithOutput, ResetHandsTheBlockBackOnTheCallingThread) {
  WAVEFORMATEX format{WAVE_FORMAT_PCM, 1, 8000, 16000, 2, 16, 0};
  Notices notices;
  HWAVEOUT device = nullptr;
  ASSERT_EQ(waveOutOpen(&device, WAVE_MAPPER, &format, reinterpret_cast<DWORD_PTR>(&RecordDone),
                        reinterpret_cast<DWORD_PTR>(&notices), CALLBACK_FUNCTION),
            MMSYSERR_NOERROR);
  Bytes samples = Seconds(5);
  WAVEHDR block{};
  block.lpData = samples.data();
  block.dwBufferLength = static_cast<DWORD>(samples.size());
  ASSERT_EQ(waveOutPrepareHeader(device, &block, sizeof block), MMSYSERR_NOERROR);
  ASSERT_EQ(waveOutWrite(device, &block, sizeof block), MMSYSERR_NOERROR);
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(waveOutReset(device), MMSYSERR_NOERROR);
  EXPECT_EQ(notices.done, 1);
  EXPECT_EQ(notices.doneThread, GetCurrentThreadId());
  EXPECT_EQ(waveOutUnprepareHeader(device, &block, sizeof block), MMSYSERR_NOERROR);
  EXPECT_EQ(waveOutClose(device), MMSYSERR_NOERROR);
  EXPECT_EQ(notices.done, 1);
}

TEST_F(WithOutput, CorvanePlayOfAOneSecondMixReturnsAfterAboutASecond) {
  const auto elapsed = TimePlay(In("a.wav", Seconds(1)), In("b.wav", Bytes(16000, '\0')));
  EXPECT_GE(elapsed, 900ms);
  EXPECT_LT(elapsed, 4s);  // done is reported once played out, not after the fallback margin
}

TEST_F(WithOutput, StopTakesTheBlockBackBeforeItReturns) {
  CWaveSound sound;
  ASSERT_EQ(sound.Load(In("a.wav", Seconds(10)).c_str()), 1);
  ASSERT_EQ(sound.OpenForItsFormat(), 1);
  ASSERT_EQ(sound.Play(), 1);
  std::this_thread::sleep_for(200ms);
  EXPECT_FALSE(sound.WaitUntilPlayedOut(0ms));
  const auto started = Clock::now();
  EXPECT_EQ(sound.Stop(), 1);
  EXPECT_LT(Clock::now() - started, 1s);
  // The reset handed the block back with its WOM_DONE before it returned.
  EXPECT_TRUE(sound.WaitUntilPlayedOut(0ms));
  EXPECT_EQ(sound.blockHeader.dwFlags & kQueuedOrPrepared, 0u);
  sound.Close();
  EXPECT_EQ(sound.device, nullptr);
  EXPECT_EQ(sound.samples, nullptr);
}

TEST_F(WithOutput, PauseHoldsThePlaybackAndPlayResumesIt) {
  CWaveSound sound;
  ASSERT_EQ(sound.Load(In("a.wav", Seconds(0.5)).c_str()), 1);
  ASSERT_EQ(sound.OpenForItsFormat(), 1);
  ASSERT_EQ(sound.Play(), 1);
  ASSERT_EQ(sound.Pause(), 1);
  EXPECT_FALSE(sound.WaitUntilPlayedOut(1500ms));
  EXPECT_EQ(sound.Play(), 1);
  EXPECT_TRUE(sound.WaitUntilPlayedOut(3s));
}

// The system's position, as the sound reads it.
TEST_F(WithOutput, PositionFollowsThePlayback) {
  CWaveSound sound;
  ASSERT_EQ(sound.Load(In("a.wav", Seconds(1)).c_str()), 1);
  ASSERT_EQ(sound.OpenForItsFormat(), 1);
  ASSERT_EQ(sound.Play(), 1);
  std::this_thread::sleep_for(500ms);
  std::uint32_t playing = 0;
  ASSERT_EQ(sound.Position(playing), 1);
  EXPECT_GT(playing, 0u);
  EXPECT_LT(playing, sound.sampleBytes);
  ExpectPositionThroughPauseEndAndStop(sound);
}

// waveOutClose would also succeed with the block still queued; Close must
// have taken it back first, so nothing touches the block after it.
TEST_F(WithOutput, CloseWhilePlayingLeavesTheBlockAlone) {
  CWaveSound sound;
  ASSERT_EQ(sound.Load(In("a.wav", Seconds(1)).c_str()), 1);
  ASSERT_EQ(sound.OpenForItsFormat(), 1);
  ASSERT_EQ(sound.Play(), 1);
  std::this_thread::sleep_for(100ms);
  sound.Close();
  EXPECT_EQ(sound.device, nullptr);
  EXPECT_TRUE(sound.WaitUntilPlayedOut(0ms));
  const WAVEHDR after = sound.blockHeader;
  EXPECT_EQ(after.dwFlags & kQueuedOrPrepared, 0u);
  std::this_thread::sleep_for(1500ms);  // past the end the block would have had
  EXPECT_EQ(sound.blockHeader.dwFlags, after.dwFlags);
}

}  // namespace
}  // namespace corvane::test
