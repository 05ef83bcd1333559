// The sound object's device members and its playback states, driven
// through the test device.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>

#include "sound/wave_sound.h"
#include "test_device.h"
#include "test_files.h"

namespace corvane::test {
namespace {

using namespace std::chrono_literals;

// Gives each test its own recording device and directory. The sounds are locals of the test
// bodies, so they are destroyed, and close their device, while these members still exist.
class PlaybackTest : public ::testing::Test {
 protected:
  // Loads a file of `data` into `sound` and opens its device, as a sound
  // about to play does; the test device opens as device 0.
  void LoadSound(CWaveSound& sound, const Bytes& data, int channels = 1, int bits = 16) {
    const auto file = dir.Write("sound.wav", CanonicalWave(channels, 22050, bits, data));
    // A failed ASSERT in here leaves only this helper; the calling test goes on with its next
    // line.
    ASSERT_EQ(sound.Load(Utf16(file).c_str()), 1);
    ASSERT_EQ(sound.OpenForItsFormat(), 1);
  }

  TestOutput output;
  TempDir dir;
};

// A new sound counts as stopped and not paused, the state in which Play starts from the beginning.
TEST_F(PlaybackTest, ConstructionStartsIdleAndEmpty) {
  CWaveSound sound;
  EXPECT_EQ(sound.samples, nullptr);
  EXPECT_EQ(sound.sampleBytes, 0u);
  EXPECT_EQ(sound.device, nullptr);
  EXPECT_EQ(sound.stopped, 1);
  EXPECT_EQ(sound.paused, 0);
  const auto* headerBytes = reinterpret_cast<const unsigned char*>(&sound.header);
  // Counting zero bytes checks the header's fields together without naming them.
  EXPECT_EQ(std::count(headerBytes, headerBytes + sizeof sound.header, 0), 36);
  EXPECT_EQ(sound.blockHeader.lpData, nullptr);
  EXPECT_EQ(sound.blockHeader.dwFlags, 0u);
}

// The expected sizes follow from the format: 2 channels of 8 bits make a block of 2 bytes, and 2 *
// 22050 = 44100 bytes a second; 2 channels of 16 bits make 4 bytes, and 4 * 48000 = 192000.
TEST_F(PlaybackTest, OpenDescribesTheFormatToTheDevice) {
  struct Case {
    int channels;
    std::uint32_t rate;
    int bits;
    WORD blockAlign;
    DWORD bytesPerSecond;
  };
  for (const Case& c : {Case{2, 22050, 8, 2, 44100}, Case{2, 48000, 16, 4, 192000},
                        Case{1, 44100, 16, 2, 88200}, Case{1, 8000, 8, 1, 8000}}) {
    // A new sound each round: the previous one has closed its device by now, so the last recorded
    // call after Open is this round's open.
    CWaveSound sound;
    ASSERT_EQ(sound.Open(c.channels, c.rate, c.bits), 1);
    const Call open = output.Calls().back();
    ASSERT_EQ(open.op, Op::Open);
    EXPECT_EQ(open.request.deviceId, WAVE_MAPPER);
    EXPECT_EQ(open.request.flags, CALLBACK_FUNCTION);
    // The callback is a static function and finds its sound only through this value, so it must be
    // the object's own address.
    EXPECT_EQ(open.request.instance, reinterpret_cast<DWORD_PTR>(&sound));
    const WAVEFORMATEX& format = open.request.format;
    EXPECT_EQ(format.wFormatTag, WAVE_FORMAT_PCM);
    EXPECT_EQ(format.nChannels, c.channels);
    EXPECT_EQ(format.nSamplesPerSec, c.rate);
    EXPECT_EQ(format.wBitsPerSample, c.bits);
    EXPECT_EQ(format.nBlockAlign, c.blockAlign);
    EXPECT_EQ(format.nAvgBytesPerSec, c.bytesPerSecond);
    EXPECT_EQ(format.cbSize, 0);
    EXPECT_NE(sound.device, nullptr);
    EXPECT_EQ(sound.stopped, 1);
    EXPECT_EQ(sound.paused, 0);
  }
}

// A file with a format but no data chunk still loads and opens. With no samples to hand over, each
// member returns 1 without a device call and the sound stays stopped.
TEST_F(PlaybackTest, MembersWithoutSamplesDoNothing) {
  CWaveSound sound;
  const auto file = dir.Write("empty.wav", Riff(Chunk("fmt ", FormatBody(1, 22050, 16))));
  ASSERT_EQ(sound.Load(Utf16(file).c_str()), 1);
  ASSERT_EQ(sound.OpenForItsFormat(), 1);
  ASSERT_EQ(sound.samples, nullptr);
  EXPECT_EQ(sound.Play(), 1);
  EXPECT_EQ(sound.Pause(), 1);
  EXPECT_EQ(sound.Stop(), 1);
  EXPECT_EQ(output.Ops(), "open");
  EXPECT_EQ(sound.stopped, 1);
}

enum class Action { Play, Pause, Stop };

// A sequence of actions on a freshly opened sound, with the device calls and flags it must lead
// to.
struct Transition {
  const char* name;
  std::vector<Action> actions;
  // Starts with a space unless empty, since the test appends it to "open".
  std::string ops;  // device calls after the open
  int stopped;
  int paused;
};
void PrintTo(const Transition& c, std::ostream* os) { *os << c.name; }

class TransitionTest : public PlaybackTest, public ::testing::WithParamInterface<Transition> {};

// Every action must return 1, also one that has nothing to do in the current state, such as Pause
// on an idle sound.
TEST_P(TransitionTest, MakesTheseDeviceCallsAndEndsInThisState) {
  CWaveSound sound;
  LoadSound(sound, Pattern(64));
  for (Action action : GetParam().actions) {
    const int result = action == Action::Play    ? sound.Play()
                       : action == Action::Pause ? sound.Pause()
                                                 : sound.Stop();
    EXPECT_EQ(result, 1);
  }
  EXPECT_EQ(output.Ops(), "open" + GetParam().ops);
  EXPECT_EQ(sound.stopped, GetParam().stopped);
  EXPECT_EQ(sound.paused, GetParam().paused);
}

using enum Action;
// Stop leaves the paused flag as it was, so Play, Pause, Stop ends with both flags at 1. Stopped
// then outweighs paused: the next Play prepares and writes the block anew where a merely paused
// sound would get a restart, and it clears both flags. Pause and Stop on a stopped sound reach no
// device, whatever the paused flag says.
INSTANTIATE_TEST_SUITE_P(
    States, TransitionTest,
    ::testing::Values(
        Transition{"IdlePlay", {Play}, " prepare write", 0, 0},
        Transition{"PlayingPlay", {Play, Play}, " prepare write", 0, 0},
        Transition{"PlayingPause", {Play, Pause}, " prepare write pause", 0, 1},
        Transition{"PausedPause", {Play, Pause, Pause}, " prepare write pause", 0, 1},
        Transition{"PausedPlayResumes", {Play, Pause, Play}, " prepare write pause restart", 0, 0},
        Transition{"PlayingStop", {Play, Stop}, " prepare write reset unprepare", 1, 0},
        Transition{"PausedStop", {Play, Pause, Stop}, " prepare write pause reset unprepare", 1, 1},
        Transition{"StoppedPausedPlayStartsOver",
                   {Play, Pause, Stop, Play},
                   " prepare write pause reset unprepare prepare write",
                   0,
                   0},
        Transition{"StoppedPausedIgnoresPauseAndStop",
                   {Play, Pause, Stop, Pause, Stop},
                   " prepare write pause reset unprepare",
                   1,
                   1},
        Transition{"IdleIgnoresPauseAndStop", {Pause, Stop}, "", 1, 0},
        Transition{"StopThenPlayAgain", {Play, Stop, Play}, " prepare write reset unprepare prepare write", 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// The sound is not split into buffers: one header covers all 1000 bytes and points straight at the
// sound's own samples, which must therefore stay allocated until the device gives the block back.
TEST_F(PlaybackTest, PlayHandsTheWholeSoundOverAsOnePreparedBlock) {
  CWaveSound sound;
  const Bytes data = Pattern(1000);
  LoadSound(sound, data);
  ASSERT_EQ(sound.Play(), 1);
  const auto calls = output.Calls();
  // The open, the prepare and the write, in that order; the indexes below rely on it.
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[1].block, &sound.blockHeader);
  EXPECT_EQ(calls[2].block, &sound.blockHeader);
  EXPECT_EQ(sound.blockHeader.lpData, reinterpret_cast<char*>(sound.samples));
  EXPECT_EQ(sound.blockHeader.dwBufferLength, 1000u);
  // Preparing sets the first flag and writing the second. WHDR_DONE is missing because the test
  // device plays nothing until it is told to.
  EXPECT_EQ(sound.blockHeader.dwFlags, WHDR_PREPARED | WHDR_INQUEUE);
  const auto written = output.Written(0);
  EXPECT_EQ(Bytes(written.begin(), written.end()), data);
}

TEST_F(PlaybackTest, BlockPlaysOutOnTheDeviceThreadWithoutFurtherCalls) {
  CWaveSound sound;
  LoadSound(sound, Pattern(1000));
  ASSERT_EQ(sound.Play(), 1);
  // One byte short of the end, the block must not be reported as finished; the last byte below
  // finishes it.
  output.Advance(0, 999);
  // The short wait gives a wrong notice time to arrive. The ten seconds further down are only an
  // upper limit for a notice that comes from another thread.
  EXPECT_FALSE(sound.WaitUntilPlayedOut(50ms));
  output.Advance(0, 1);
  ASSERT_TRUE(sound.WaitUntilPlayedOut(10s));
  // The block is done but still prepared: unpreparing is left to Stop, on the owner's side.
  EXPECT_EQ(sound.blockHeader.dwFlags, WHDR_PREPARED | WHDR_DONE);

  // The callback made no call of its own, and the sound still counts as
  // playing, so Play does nothing until Stop.
  EXPECT_EQ(sound.Play(), 1);
  EXPECT_EQ(output.Ops(), "open prepare write");
  EXPECT_EQ(sound.stopped, 0);
  // Stop still resets and unprepares a block that has already played out, and only after that does
  // Play start again.
  EXPECT_EQ(sound.Stop(), 1);
  EXPECT_EQ(sound.blockHeader.dwFlags & WHDR_PREPARED, 0u);
  EXPECT_EQ(sound.Play(), 1);
  EXPECT_EQ(output.Ops(), "open prepare write reset unprepare prepare write");
}

TEST_F(PlaybackTest, PausedBlockDoesNotAdvance) {
  CWaveSound sound;
  LoadSound(sound, Pattern(100));
  sound.Play();
  sound.Pause();
  // Asks the device to play everything while it is paused, which must finish nothing. The same
  // call after the resuming Play does finish the block.
  output.PlayToEnd(0);
  EXPECT_FALSE(sound.WaitUntilPlayedOut(50ms));
  sound.Play();
  output.PlayToEnd(0);
  EXPECT_TRUE(sound.WaitUntilPlayedOut(10s));
}

TEST_F(PlaybackTest, StopHandsTheBlockBackBeforeItReturns) {
  CWaveSound sound;
  LoadSound(sound, Pattern(100));
  sound.Play();
  // A zero timeout only polls: nothing has been played, so the block is still with the device.
  EXPECT_FALSE(sound.WaitUntilPlayedOut(0ms));
  ASSERT_EQ(sound.Stop(), 1);
  EXPECT_TRUE(sound.WaitUntilPlayedOut(0ms));  // the reset's notice came on this thread
  // The reset took the block out of the queue and the unprepare cleared the prepared flag, so only
  // the done flag is left.
  EXPECT_EQ(sound.blockHeader.dwFlags, WHDR_DONE);
}

// Calls the callback directly, without a device, as the instance value is all it needs here. The
// open and close messages must not count as the end of a block, or a wait could end before the
// sound has played.
TEST_F(PlaybackTest, CallbackIgnoresEverythingButDone) {
  CWaveSound sound;
  const auto instance = reinterpret_cast<DWORD_PTR>(&sound);
  CWaveSound::WaveOutCallback(nullptr, WOM_OPEN, instance, 0, 0);
  CWaveSound::WaveOutCallback(nullptr, WOM_CLOSE, instance, 0, 0);
  EXPECT_FALSE(sound.WaitUntilPlayedOut(0ms));
  CWaveSound::WaveOutCallback(nullptr, WOM_DONE, instance, 0, 0);
  EXPECT_TRUE(sound.WaitUntilPlayedOut(0ms));
}

// One device call that fails, the actions that lead up to it, and the calls and flags expected
// afterwards.
struct DeviceFailure {
  const char* name;
  Op failing;
  std::vector<Action> before;  // all succeed
  Action failingAction;
  std::string ops;
  int stopped;
  int paused;
};
void PrintTo(const DeviceFailure& c, std::ostream* os) { *os << c.name; }

class DeviceFailureTest : public PlaybackTest, public ::testing::WithParamInterface<DeviceFailure> {};

TEST_P(DeviceFailureTest, IsReportedAsZeroAndLeavesThisState) {
  const DeviceFailure& c = GetParam();
  CWaveSound sound;
  LoadSound(sound, Pattern(64));
  auto run = [&sound](Action action) {
    return action == Play ? sound.Play() : action == Pause ? sound.Pause() : sound.Stop();
  };
  for (Action action : c.before) ASSERT_EQ(run(action), 1);
  // Set only after the preparing actions have succeeded, so the failure hits the action under
  // test.
  output.Fail(c.failing, MMSYSERR_ERROR);
  EXPECT_EQ(run(c.failingAction), 0);
  EXPECT_EQ(output.Ops(), "open" + c.ops);
  EXPECT_EQ(sound.stopped, c.stopped);
  EXPECT_EQ(sound.paused, c.paused);
}

// The flags change even when the device refuses: a Play whose prepare fails leaves the sound
// counted as playing, and a Stop whose reset fails leaves it counted as stopped. The call sequence
// ends at the failure, so there is no write after a failed prepare and no unprepare after a failed
// reset, when the device may still hold the block.
INSTANTIATE_TEST_SUITE_P(
    Results, DeviceFailureTest,
    ::testing::Values(
        DeviceFailure{"Prepare", Op::Prepare, {}, Play, " prepare", 0, 0},
        DeviceFailure{"Write", Op::Write, {}, Play, " prepare write", 0, 0},
        DeviceFailure{"Pause", Op::Pause, {Play}, Pause, " prepare write pause", 0, 1},
        DeviceFailure{"Restart", Op::Restart, {Play, Pause}, Play, " prepare write pause restart", 0, 0},
        DeviceFailure{"Reset", Op::Reset, {Play}, Stop, " prepare write reset", 1, 0},
        DeviceFailure{"Unprepare", Op::Unprepare, {Play}, Stop, " prepare write reset unprepare", 1, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PlaybackWithoutDevice, SoundKeepsItsSamplesAndPlayFails) {
  // No device, whatever this machine has.
  platform::SetDeviceOpener([](auto&&...) { return MMSYSERR_BADDEVICEID; });
  TempDir dir;
  const Bytes data = Pattern(100);
  const auto file = dir.Write("a.wav", CanonicalWave(1, 44100, 16, data));
  CWaveSound sound;
  ASSERT_EQ(sound.Load(Utf16(file).c_str()), 1);
  // Loading and opening are separate steps: the failed open leaves the device null and the loaded
  // samples untouched.
  EXPECT_EQ(sound.OpenForItsFormat(), 0);
  EXPECT_EQ(sound.device, nullptr);
  ASSERT_EQ(sound.sampleBytes, 100u);
  EXPECT_EQ(Bytes(reinterpret_cast<char*>(sound.samples), 100), data);
  EXPECT_EQ(sound.Play(), 0);
  EXPECT_EQ(sound.stopped, 0);  // counts as playing all the same
  // The failed Play left the sound counted as playing, so Stop does not take its early way out
  // with 1; it tries the device and reports failure.
  EXPECT_EQ(sound.Stop(), 0);
  sound.Close();
  EXPECT_EQ(sound.samples, nullptr);
  // The opener is set without reference to a sound, so it would outlast this test; null drops the
  // one set above.
  platform::SetDeviceOpener(nullptr);
}

TEST_F(PlaybackTest, CloseStopsClosesAndForgetsTheDevice) {
  {
    CWaveSound sound;
    LoadSound(sound, Pattern(64));
    sound.Play();
    sound.Close();
    EXPECT_EQ(sound.device, nullptr);
    EXPECT_EQ(sound.samples, nullptr);
    EXPECT_EQ(sound.sampleBytes, 0u);
    EXPECT_EQ(sound.stopped, 1);
  }  // the destructor's Close finds nothing left to close
  // Checked after the scope has ended, so a second close from the destructor would appear in the
  // list.
  EXPECT_EQ(output.Ops(), "open prepare write reset unprepare close");
}

TEST_F(PlaybackTest, CloseFailureIsRetriedAfterAReset) {
  CWaveSound sound;
  LoadSound(sound, Pattern(64));
  // Without a count the failure applies once: the first close fails, and the one after the reset
  // succeeds. No reset comes before the first close because the sound was never played.
  output.Fail(Op::Close, MMSYSERR_ERROR);
  sound.Close();
  EXPECT_EQ(output.Ops(), "open close reset close");
  EXPECT_EQ(sound.device, nullptr);
  EXPECT_EQ(sound.samples, nullptr);
  EXPECT_EQ(output.OpenDevices(), 0);
}

TEST_F(PlaybackTest, CloseThatKeepsFailingForgetsTheHandle) {
  CWaveSound sound;
  LoadSound(sound, Pattern(64));
  // Kept here because Close sets the sound's own copy to null even though the device stays open.
  const HWAVEOUT handle = sound.device;
  // A count of -1 makes the call fail until ClearFailures, so the retry fails too and Close gives
  // up after two attempts.
  output.Fail(Op::Close, MMSYSERR_ERROR, -1);
  sound.Close();
  EXPECT_EQ(output.Ops(), "open close reset close");
  EXPECT_EQ(sound.device, nullptr);
  EXPECT_EQ(sound.samples, nullptr);
  output.ClearFailures();
  EXPECT_EQ(waveOutClose(handle), MMSYSERR_NOERROR);  // the test closes what the sound let go
}

// The failed Stop has already marked the sound as stopped, so Close does not stop it again and
// goes straight to closing. The device refuses while it holds the block; a reset, which now
// succeeds, and an unprepare release the block, and the second close goes through.
TEST_F(PlaybackTest, CloseAfterAFailedStopTakesTheBlockBackBeforeFreeingIt) {
  CWaveSound sound;
  LoadSound(sound, Pattern(64));
  sound.Play();
  output.Fail(Op::Reset, MMSYSERR_ERROR);
  EXPECT_EQ(sound.Stop(), 0);  // the device still holds the block
  sound.Close();
  EXPECT_EQ(output.Ops(), "open prepare write reset close reset unprepare close");
  // Index 4 is the first close, after open, prepare, write and the failed reset.
  EXPECT_EQ(output.Calls()[4].result, WAVERR_STILLPLAYING);
  EXPECT_EQ(sound.samples, nullptr);
  EXPECT_EQ(output.OpenDevices(), 0);
}

// Here the sound is still playing, so Close begins with a stop. Its reset fails once and is
// repeated, and the close is tried only when the block is back, so it succeeds the first time.
TEST_F(PlaybackTest, CloseRetriesAFailedResetBeforeFreeingTheSamples) {
  CWaveSound sound;
  LoadSound(sound, Pattern(64));
  sound.Play();
  output.Fail(Op::Reset, MMSYSERR_ERROR, 1);
  sound.Close();
  EXPECT_EQ(output.Ops(), "open prepare write reset reset unprepare close");
  EXPECT_EQ(sound.device, nullptr);
  EXPECT_EQ(sound.samples, nullptr);
}

TEST_F(PlaybackTest, CloseLeavesTheBlockToADeviceThatKeepsIt) {
  CWaveSound sound;
  LoadSound(sound, Pattern(64));
  sound.Play();
  const HWAVEOUT handle = sound.device;
  // Close forgets the samples without freeing them, so the test keeps the address to free them
  // itself at the end.
  char* block = sound.blockHeader.lpData;
  output.Fail(Op::Reset, MMSYSERR_ERROR, -1);
  sound.Close();
  // The device refused to let go and to close: the samples are not freed
  // under it, only forgotten.
  EXPECT_EQ(output.Ops(), "open prepare write reset reset close");
  EXPECT_EQ(output.Calls().back().result, WAVERR_STILLPLAYING);
  EXPECT_EQ(sound.samples, nullptr);
  EXPECT_EQ(sound.device, nullptr);

  // Nor is the block header that the device still holds ever rewritten:
  // loaded again, the sound no longer plays.
  output.ClearFailures();
  LoadSound(sound, Pattern(32));
  // Play refuses before any device call: the list below ends with the second open, without a
  // prepare.
  EXPECT_EQ(sound.Play(), 0);
  EXPECT_EQ(sound.blockHeader.lpData, block);
  EXPECT_EQ(output.Ops(), "open prepare write reset reset close open");

  ASSERT_EQ(waveOutReset(handle), MMSYSERR_NOERROR);
  // The header is a member of the sound, so the first device has to release it while the sound
  // still exists. The samples are freed last, once nothing can read them.
  ASSERT_EQ(waveOutUnprepareHeader(handle, &sound.blockHeader, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
  ASSERT_EQ(waveOutClose(handle), MMSYSERR_NOERROR);
  std::free(block);
}

// The device's thread finishes blocks at any moment while the owner plays,
// pauses, stops and closes: every block comes back once, and (under
// ThreadSanitizer) nothing is touched by both threads unordered.
TEST_F(PlaybackTest, NoticesArriveWhileTheOwnerStopsPausesAndCloses) {
  std::atomic<bool> finished{false};
  // Stands in for time passing on the device: it keeps finishing whatever is queued while the main
  // thread works on its sounds.
  std::thread player([&] {
    while (!finished) {
      output.PlayAllToEnd();
      std::this_thread::yield();
    }
  });
  // The two remainders mix the paths: round 0 pauses, resumes and stops, round 1 goes straight to
  // the destructor, round 2 only stops, and round 3 pauses and resumes before the destructor
  // closes it.
  for (int round = 0; round < 300; ++round) {
    CWaveSound sound;
    LoadSound(sound, Pattern(64 + 2 * round));
    ASSERT_EQ(sound.Play(), 1);
    if (round % 3 == 0) {
      // Succeeds even if the block has just finished, since a sound counts as playing until Stop.
      EXPECT_EQ(sound.Pause(), 1);
      EXPECT_EQ(sound.Play(), 1);
    }
    if (round % 2 == 0) {
      EXPECT_EQ(sound.Stop(), 1);
      EXPECT_TRUE(sound.WaitUntilPlayedOut(0ms));  // handed back by the device or by the reset
    }
  }  // each sound closes while its block may be finishing
  // The thread uses output and this flag, so it must be joined before either goes away.
  finished = true;
  player.join();
  EXPECT_EQ(output.OpenDevices(), 0);
}

// Loading over a playing sound takes the block back and closes the device before the new samples
// replace the old ones. The device then stays null until it is opened for the new format.
TEST_F(PlaybackTest, LoadClosesWhatTheSoundHeldAndOpensNothing) {
  CWaveSound sound;
  LoadSound(sound, Pattern(64));
  sound.Play();
  const auto file = dir.Write("again.wav", CanonicalWave(1, 22050, 16, Pattern(32)));
  ASSERT_EQ(sound.Load(Utf16(file).c_str()), 1);
  EXPECT_EQ(output.Ops(), "open prepare write reset unprepare close");
  EXPECT_EQ(sound.device, nullptr);
  EXPECT_EQ(sound.sampleBytes, 32u);
}

}  // namespace
}  // namespace corvane::test
