// The ALSA device, played for real: a private PulseAudio server with a null
// sink stands in for the sound card, and ALSA's default PCM captures every
// byte it is sent.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

#include "corvane.h"
#include "module_library.h"
#include "platform/posix/alsa_device.h"
#include "platform/posix/alsa_library.h"
#include "position_checks.h"
#include "sound/wave_sound.h"
#include "sound_server.h"
#include "stuck_alsa.h"
#include "platform/audio_output.h"
#include "test_files.h"

namespace corvane::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

Bytes Samples(const CWaveSound& sound) {
  return Bytes(reinterpret_cast<const char*>(sound.samples), sound.sampleBytes);
}

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

class AlsaDeviceTest : public OnSoundServer<> {
 protected:
  // Loads `seconds` of `format` into `sound` and opens its device on the server.
  void Load(CWaveSound& sound, const Format& format, double seconds, unsigned seed) {
    const auto bytes = static_cast<std::size_t>(seconds * static_cast<double>(format.BytesPerSecond()));
    const auto file = dir.Write("sound" + std::to_string(seed) + ".wav",
                                CanonicalWave(format.channels, format.rate, format.bits,
                                              Pattern(bytes, seed)));
    ASSERT_EQ(sound.Load(Utf16(file).c_str()), 1);
    ASSERT_EQ(sound.OpenForItsFormat(), 1);
  }

  TempDir dir;
};

class AlsaFormatTest : public AlsaDeviceTest, public ::testing::WithParamInterface<Format> {};

TEST_P(AlsaFormatTest, MixPlaysForItsDurationAndTheDeviceReceivesIt) {
  const Format& format = GetParam();
  Bytes mix;
  double played = 0;
  {
    CWaveSound first;
    CWaveSound second;
    Load(first, format, 1.0, 1);
    Load(second, format, 1.0, 2);
    ASSERT_EQ(first.Mix(second), 1);
    mix = Samples(first);
    const auto start = Clock::now();
    ASSERT_EQ(first.Play(), 1);
    ASSERT_TRUE(first.WaitUntilPlayedOut(10s));
    played = SecondsSince(start);
  }  // both devices closed
  // Played in real time, not merely handed over; the bound above only
  // allows for a busy machine.
  EXPECT_GE(played, 0.95);
  EXPECT_LT(played, 3.0);
  ExpectReceived(server.Captured(), mix, format);
}

INSTANTIATE_TEST_SUITE_P(Formats, AlsaFormatTest,
                         ::testing::Values(Format{"Stereo8Bit22050", 2, 22050, 8}, kCdMono,
                                           Format{"Mono24Bit44100", 1, 44100, 24},
                                           Format{"Stereo24Bit48000", 2, 48000, 24},
                                           Format{"Mono32Bit22050", 1, 22050, 32},
                                           Format{"Stereo32Bit44100", 2, 44100, 32}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(AlsaDeviceTest, PauseHoldsAndPlayResumesWithoutResubmitting) {
  Bytes samples;
  {
    CWaveSound sound;
    Load(sound, kCdMono, 1.0, 3);
    samples = Samples(sound);
    ASSERT_EQ(sound.Play(), 1);
    std::this_thread::sleep_for(300ms);
    ASSERT_EQ(sound.Pause(), 1);
    EXPECT_FALSE(sound.WaitUntilPlayedOut(1500ms));  // longer than the rest of the sound
    const auto resumed = Clock::now();
    ASSERT_EQ(sound.Play(), 1);
    ASSERT_TRUE(sound.WaitUntilPlayedOut(10s));
    // At least the part not yet played when paused, less one buffer.
    EXPECT_GE(SecondsSince(resumed), 0.4);
  }
  ExpectReceived(server.Captured(), samples, kCdMono);  // sent once, in one piece
}

TEST_F(AlsaDeviceTest, StopDuringPlaybackReturnsPromptlyWithTheBlockBack) {
  Bytes samples;
  {
    CWaveSound sound;
    Load(sound, kCdMono, 3.0, 4);
    samples = Samples(sound);
    ASSERT_EQ(sound.Play(), 1);
    std::this_thread::sleep_for(300ms);
    const auto stopping = Clock::now();
    ASSERT_EQ(sound.Stop(), 1);
    EXPECT_LT(SecondsSince(stopping), 1.0);  // far less than the 2.7 s left to play
    EXPECT_TRUE(sound.WaitUntilPlayedOut(0ms));  // reported before Stop returned
    EXPECT_EQ(sound.blockHeader.dwFlags, WHDR_DONE);
  }
  const Bytes captured = PastTheLead(server.Captured(), samples, kCdMono);
  EXPECT_LT(captured.size(), samples.size());
  EXPECT_TRUE(samples.compare(0, captured.size(), captured) == 0);
}

TEST_F(AlsaDeviceTest, UnderrunIsRecoveredAndTheBlockPlaysOn) {
  Bytes samples;
  {
    CWaveSound sound;
    Load(sound, kCdMono, 2.0, 6);
    samples = Samples(sound);
    ASSERT_EQ(sound.Play(), 1);
    std::this_thread::sleep_for(300ms);
    // Freezes this whole process for three buffers' time: the PCM runs dry.
    const std::string self = std::to_string(getpid());
    ASSERT_TRUE(Shell("(kill -STOP " + self + "; sleep 0.6; kill -CONT " + self + ") &"));
    ASSERT_TRUE(sound.WaitUntilPlayedOut(10s));
    EXPECT_EQ(sound.Stop(), 1);  // still a working device, not a vanished one
  }
  ExpectReceived(server.Captured(), samples, kCdMono);
}

TEST_F(AlsaDeviceTest, PositionTracksWhatWasCapturedAndHoldsWhilePaused) {
  CWaveSound sound;
  Load(sound, kCdMono, 2.0, 7);
  std::uint32_t heard = 1;
  ASSERT_EQ(sound.Position(heard), 1);
  EXPECT_EQ(heard, 0u);  // nothing played yet
  // The capture keeps pace with what is heard: it is written a period or
  // two at a time, and may run ahead by the device's buffer and the server's latency.
  const auto lead = kCdMono.BytesPerSecond() / 2;
  const auto slack = kCdMono.BytesPerSecond() / 10;
  std::uint32_t last = 0;
  const auto expectTracking = [&](const char* when) {
    std::uint32_t position = 0;
    ASSERT_EQ(sound.Position(position), 1) << when;
    const std::size_t captured = server.Captured().size();
    EXPECT_GE(position, last) << when;
    EXPECT_LE(position, captured + slack) << when;
    EXPECT_LE(captured, position + lead) << when;
    last = position;
  };
  ASSERT_EQ(sound.Play(), 1);
  for (int turn = 0; turn < 8; ++turn) {
    std::this_thread::sleep_for(100ms);
    expectTracking("playing");
  }
  EXPECT_GT(last, kCdMono.BytesPerSecond() / 2);  // 0.8 s in, less the latency
  ExpectPositionThroughPauseEndAndStop(sound);
}

// The raw waveOut calls, with a callback that notes which thread each notice came on.
class Notices {
 public:
  static void CALLBACK Callback(HWAVEOUT, UINT message, DWORD_PTR instance, DWORD_PTR, DWORD_PTR) {
    auto* self = reinterpret_cast<Notices*>(instance);
    std::lock_guard lock(self->mutex_);
    self->received_.push_back({message, std::this_thread::get_id()});
  }

  struct Notice {
    UINT message;
    std::thread::id thread;
  };

  std::vector<Notice> Received() const {
    std::lock_guard lock(mutex_);
    return received_;
  }

  std::vector<Notice> Done() const {
    auto all = Received();
    std::erase_if(all, [](const Notice& notice) { return notice.message != WOM_DONE; });
    return all;
  }

  bool WaitForDone(std::size_t count, std::chrono::milliseconds limit) const {
    const auto deadline = Clock::now() + limit;
    while (Done().size() < count) {
      if (Clock::now() > deadline) return false;
      std::this_thread::sleep_for(5ms);
    }
    return true;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Notice> received_;
};

WAVEFORMATEX FormatRecord(int channels, std::uint32_t rate, int bits) {
  WAVEFORMATEX format{};
  format.wFormatTag = WAVE_FORMAT_PCM;
  format.nChannels = static_cast<WORD>(channels);
  format.nSamplesPerSec = rate;
  format.wBitsPerSample = static_cast<WORD>(bits);
  format.nBlockAlign = static_cast<WORD>(channels * bits / 8);
  format.nAvgBytesPerSec = rate * format.nBlockAlign;
  return format;
}

MMRESULT OpenWithNotices(HWAVEOUT& handle, const WAVEFORMATEX& format, Notices& notices) {
  return waveOutOpen(&handle, WAVE_MAPPER, &format, reinterpret_cast<DWORD_PTR>(&Notices::Callback),
                     reinterpret_cast<DWORD_PTR>(&notices), CALLBACK_FUNCTION);
}

TEST_F(AlsaDeviceTest, PlayedOutBlockIsReportedFromTheDeviceThread) {
  Notices notices;
  HWAVEOUT handle = nullptr;
  ASSERT_EQ(OpenWithNotices(handle, FormatRecord(1, 44100, 16), notices), MMSYSERR_NOERROR);
  Bytes data = Pattern(44100 * 2 * 3 / 10);  // 0.3 s
  WAVEHDR block{};
  block.lpData = data.data();
  block.dwBufferLength = static_cast<DWORD>(data.size());
  ASSERT_EQ(waveOutPrepareHeader(handle, &block, sizeof block), MMSYSERR_NOERROR);
  ASSERT_EQ(waveOutWrite(handle, &block, sizeof block), MMSYSERR_NOERROR);
  ASSERT_TRUE(notices.WaitForDone(1, 10s));
  EXPECT_NE(notices.Done()[0].thread, std::this_thread::get_id());
  EXPECT_EQ(block.dwFlags, WHDR_PREPARED | WHDR_DONE);
  ASSERT_EQ(waveOutUnprepareHeader(handle, &block, sizeof block), MMSYSERR_NOERROR);
  ASSERT_EQ(waveOutClose(handle), MMSYSERR_NOERROR);
  const auto received = notices.Received();
  ASSERT_EQ(received.size(), 3u);
  EXPECT_EQ(received.front().message, WOM_OPEN);
  EXPECT_EQ(received.back().message, WOM_CLOSE);
}

TEST_F(AlsaDeviceTest, ResetHandsTheBlockBackOnTheCallersThreadAndCloseWaitsForIt) {
  Notices notices;
  HWAVEOUT handle = nullptr;
  ASSERT_EQ(OpenWithNotices(handle, FormatRecord(1, 44100, 16), notices), MMSYSERR_NOERROR);
  Bytes data = Pattern(44100 * 2 * 2);  // 2 s
  WAVEHDR block{};
  block.lpData = data.data();
  block.dwBufferLength = static_cast<DWORD>(data.size());
  ASSERT_EQ(waveOutPrepareHeader(handle, &block, sizeof block), MMSYSERR_NOERROR);
  ASSERT_EQ(waveOutWrite(handle, &block, sizeof block), MMSYSERR_NOERROR);
  EXPECT_EQ(waveOutClose(handle), WAVERR_STILLPLAYING);
  std::this_thread::sleep_for(200ms);
  ASSERT_EQ(waveOutReset(handle), MMSYSERR_NOERROR);
  const auto done = notices.Done();
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(done[0].thread, std::this_thread::get_id());
  ASSERT_EQ(waveOutUnprepareHeader(handle, &block, sizeof block), MMSYSERR_NOERROR);
  ASSERT_EQ(waveOutClose(handle), MMSYSERR_NOERROR);
  EXPECT_EQ(notices.Received().back().message, WOM_CLOSE);
}

TEST_F(AlsaDeviceTest, ResetMeetingTheEndOfTheBlockReportsItExactlyOnce) {
  Notices notices;
  HWAVEOUT handle = nullptr;
  ASSERT_EQ(OpenWithNotices(handle, FormatRecord(1, 44100, 16), notices), MMSYSERR_NOERROR);
  Bytes data = Pattern(44100 * 2 / 10);  // 0.1 s
  WAVEHDR block{};
  block.lpData = data.data();
  block.dwBufferLength = static_cast<DWORD>(data.size());
  std::size_t written = 0;
  for (auto wait = 40ms; wait <= 200ms; wait += 20ms) {  // before, at and after its end
    ASSERT_EQ(waveOutPrepareHeader(handle, &block, sizeof block), MMSYSERR_NOERROR);
    ASSERT_EQ(waveOutWrite(handle, &block, sizeof block), MMSYSERR_NOERROR);
    ++written;
    std::this_thread::sleep_for(wait);
    ASSERT_EQ(waveOutReset(handle), MMSYSERR_NOERROR);
    EXPECT_EQ(notices.Done().size(), written) << "after " << wait.count() << " ms";
    ASSERT_EQ(waveOutUnprepareHeader(handle, &block, sizeof block), MMSYSERR_NOERROR);
  }
  ASSERT_EQ(waveOutClose(handle), MMSYSERR_NOERROR);
  EXPECT_EQ(notices.Done().size(), written);
}

TEST_F(AlsaDeviceTest, FormatsTheDeviceCannotTakeFailToOpen) {
  struct Case {
    const char* name;
    WAVEFORMATEX format;
  };
  WAVEFORMATEX misaligned = FormatRecord(2, 44100, 8);
  misaligned.nBlockAlign = 1;
  for (const Case& c : {Case{"33 channels", FormatRecord(33, 44100, 16)},
                        Case{"1 MHz", FormatRecord(1, 1'000'000, 16)},
                        Case{"12 bits", FormatRecord(2, 44100, 12)},
                        Case{"block alignment", misaligned}}) {
    Notices notices;
    HWAVEOUT handle = nullptr;
    EXPECT_EQ(OpenWithNotices(handle, c.format, notices), WAVERR_BADFORMAT) << c.name;
    EXPECT_EQ(handle, nullptr) << c.name;
    EXPECT_TRUE(notices.Received().empty()) << c.name;
  }
}

TEST_F(AlsaDeviceTest, VanishedDeviceEndsTheBlockAndFailsLaterCalls) {
  CWaveSound sound;
  Load(sound, kCdMono, 3.0, 5);
  ASSERT_EQ(sound.Play(), 1);
  std::this_thread::sleep_for(300ms);
  server.Stop();
  ASSERT_TRUE(sound.WaitUntilPlayedOut(10s));
  EXPECT_EQ(sound.Pause(), 0);
  EXPECT_EQ(sound.Stop(), 0);
  sound.Close();  // closes the device all the same
  EXPECT_EQ(sound.device, nullptr);
  EXPECT_EQ(sound.samples, nullptr);
}

// A write opens no audio output: on a hung server it returns at once with
// the exact mix, and from outside the process nothing of audio is seen: no
// file under /dev/snd, no audio library, no socket, no thread.
TEST_F(AlsaDeviceTest, WriteOnAFrozenServerOpensNothingAndReturnsAtOnceWithTheMix) {
#ifndef CORVANE_WRITE_HOST_PATH
  GTEST_SKIP() << "a cross build: strace cannot watch its host";
#else
  if (!HaveTool("strace")) GTEST_SKIP() << "strace is not installed";
  const Bytes data = Pattern(kCdMono.BytesPerSecond() / 2, 8);
  const auto first = dir.Write("first.wav", CanonicalWave(1, 44100, 16, data));
  const auto second = dir.Write("second.wav", CanonicalWave(1, 44100, 16, Bytes(data.size(), '\0')));
  const auto log = dir.path() / "calls.log";
  server.Freeze();
  const auto start = Clock::now();
#ifdef CORVANE_SANITIZED
  const std::string leakCheck = "ASAN_OPTIONS=\"$ASAN_OPTIONS:detect_leaks=0\" ";  // the leak check cannot run traced
#else
  const std::string leakCheck;
#endif
  ASSERT_TRUE(Shell(leakCheck + "strace -f -qq -e trace=%file,%network,clone,clone3,fork,vfork -o '" + log.string() + "' '" +
                    CORVANE_WRITE_HOST_PATH + "' '" + first.string() + "' '" + second.string() + "' '" +
                    (dir.path() / "mix.wav").string() + "' '" + (dir.path() / "reported.wav").string() + "'"));
  EXPECT_LT(SecondsSince(start), 0.5);
  server.Thaw();
  for (const char* name : {"mix.wav", "reported.wav"}) {
    const Bytes written = ReadAll(dir.path() / name);
    ASSERT_EQ(written.size(), 44 + data.size()) << name;
    EXPECT_TRUE(written.compare(44, data.size(), data) == 0) << name;  // silence mixed in changes nothing
  }
  const Bytes calls = ReadAll(log);
  ASSERT_NE(calls.find("first.wav"), std::string::npos) << "strace saw nothing";
  std::vector<const char*> signs{"/dev/snd", "libasound", "socket(", "connect("};
#ifndef CORVANE_SANITIZED  // a sanitizer's runtime starts threads of its own (the leak check's, TSan's)
  signs.insert(signs.end(), {"clone(", "clone3(", "fork("});
#endif
  for (const char* sign : signs) {
    EXPECT_EQ(calls.find(sign), std::string::npos) << sign << " in\n" << calls;
  }
#endif
}

// A play through CorvaneMix ends within a turn of the plan's stop being set
// from another thread, as a signal handler would set it: the mix was
// played until stopped, and the outcome says it was interrupted.
TEST_F(AlsaDeviceTest, PlanStopEndsAModulePlayWithinATurn) {
  const auto first = dir.Write("first.wav", CanonicalWave(1, 44100, 16, Pattern(kCdMono.BytesPerSecond() * 10)));
  ModuleLibrary module(CORVANE_MODULE_PATH);
  ASSERT_TRUE(module.loaded()) << module.error();
  const auto mix = module.Function<decltype(&CorvaneMix)>("CorvaneMix");
  ASSERT_NE(mix, nullptr);
  volatile int stop = 0;
  CorvanePlan plan{};
  plan.size = sizeof plan;
  plan.stop = &stop;
  CorvaneOutcome outcome{};
  outcome.size = sizeof outcome;
  outcome.status = outcome.file = outcome.reason = -1;
  Clock::time_point stoppedAt{};
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    stoppedAt = Clock::now();
    __atomic_store_n(&stop, 1, __ATOMIC_RELAXED);
  });
  char message[1024];
  const int status = mix(first.c_str(), first.c_str(), nullptr, &plan, &outcome, message, sizeof message);
  const auto returnedAt = Clock::now();
  stopper.join();
  EXPECT_EQ(status, CORVANE_MIXED) << message;
  EXPECT_EQ(outcome.reason, CORVANE_REASON_INTERRUPTED);
  EXPECT_LT(std::chrono::duration<double>(returnedAt - stoppedAt).count(), 0.3);  // a turn of 0.1 s, and the stop
  EXPECT_GT(server.Captured().size(), 0u);  // it did play
}

// A play on a hung server waits on one device only, the mix's: one open
// bound (about 2 s), then it says there is no audio output.
TEST_F(AlsaDeviceTest, PlayOnAFrozenServerAnswersWithinOneOpenBound) {
  const auto first = dir.Write("first.wav", CanonicalWave(1, 44100, 16, Pattern(kCdMono.BytesPerSecond())));
  ModuleLibrary module(CORVANE_MODULE_PATH);
  ASSERT_TRUE(module.loaded()) << module.error();
  const auto play = module.Function<decltype(&CorvanePlay)>("CorvanePlay");
  const auto playReport = module.Function<decltype(&CorvanePlayReport)>("CorvanePlayReport");
  ASSERT_NE(play, nullptr);
  ASSERT_NE(playReport, nullptr);
  server.Freeze();
  auto start = Clock::now();
  EXPECT_EQ(play(Utf16(first).c_str(), Utf16(first).c_str()), 999);
  EXPECT_LT(SecondsSince(start), 3.5);  // one bound of about 2 s; two would be past 4
  char message[256];
  start = Clock::now();
  EXPECT_EQ(playReport(first.c_str(), first.c_str(), message, sizeof message), CORVANE_FAILED);
  EXPECT_LT(SecondsSince(start), 3.5);  // one bound of about 2 s; two would be past 4
  // The tool's words: which output was tried, and how to pick another.
  EXPECT_EQ(std::string(message), std::string("no audio output device\n") + platform::AudioOutputAdvice());
  server.Thaw();
}

// Without libasound the device cannot open, which the sound takes as any
// other missing device. The opener only names a library that is not there.
TEST(AlsaWithoutLibrary, IsAnOrdinaryOpenFailure) {
  EXPECT_EQ(platform::LoadAlsaLibrary("libasound-not-installed.so.2"), nullptr);
  EXPECT_EQ(platform::LoadAlsaLibrary("libm.so.6"), nullptr);  // loads, but holds no ALSA
  platform::SetDeviceOpener([](const platform::OpenRequest& request, platform::BlockDone done,
                               std::unique_ptr<platform::WaveDevice>& device) {
    static const auto missing = platform::LoadAlsaLibrary("libasound-not-installed.so.2");
    return platform::OpenAlsaDevice(missing.get(), request, std::move(done), device);
  });
  TempDir dir;
  const Bytes data = Pattern(1000);
  const auto file = dir.Write("a.wav", CanonicalWave(1, 44100, 16, data));
  {
    CWaveSound sound;
    ASSERT_EQ(sound.Load(Utf16(file).c_str()), 1);
    EXPECT_EQ(sound.OpenForItsFormat(), 0);
    EXPECT_EQ(sound.device, nullptr);
    EXPECT_EQ(Samples(sound), data);
    EXPECT_EQ(sound.Play(), 0);
    EXPECT_FALSE(sound.WaitUntilPlayedOut(0ms));
  }
  platform::SetDeviceOpener(nullptr);
}

// On a server stuck at one call of the device's choosing, the owner's calls
// still return within their bounds.
class AlsaOnAStuckServer : public ::testing::Test {
 protected:
  ~AlsaOnAStuckServer() override {
    alsa.SetOpenTime(0ms);
    alsa.SetCloseTime(0ms);
    alsa.ReleaseDrops();
    // The workers left behind finish alone; none outlives the test.
    EXPECT_TRUE(alsa.WaitUntilAllClosed(10s));
  }

  MMRESULT Open(std::unique_ptr<platform::WaveDevice>& device) {
    const platform::OpenRequest request{WAVE_MAPPER, FormatRecord(1, 44100, 16), CALLBACK_NULL, 0};
    return platform::OpenAlsaDevice(&alsa.library(), request, [](WAVEHDR&) {}, device);
  }

  StuckAlsa& alsa = StuckAlsa::Instance();
};

// An open that ends just as its caller gives up on it leaves the PCM to the
// worker, whose close may wait on the server as long again: the caller does
// not wait for that close.
TEST_F(AlsaOnAStuckServer, OpenThatEndsAsItsWaitDoesIsNotHeldUpByTheClose) {
  alsa.SetOpenTime(2s);  // the bound of the open's wait: some end just past it
  alsa.SetCloseTime(3s);
  constexpr int kOpeners = 16;
  constexpr int kRounds = 2;
  std::vector<double> longest(kOpeners, 0);
  std::vector<std::thread> openers;
  for (int opener = 0; opener < kOpeners; ++opener) {
    openers.emplace_back([&, opener] {
      for (int round = 0; round < kRounds; ++round) {
        std::unique_ptr<platform::WaveDevice> device;
        const auto start = Clock::now();
        const MMRESULT result = Open(device);
        longest[opener] = std::max(longest[opener], SecondsSince(start));
        if (result == MMSYSERR_NOERROR) device->Close();  // leaves the worker to its slow close
      }
    });
  }
  for (std::thread& opener : openers) opener.join();
  EXPECT_LT(*std::max_element(longest.begin(), longest.end()), 2.5);
}

// A block written while the worker is stuck on the server, and handed back
// by a reset before the worker comes to it, is the owner's to free: the
// worker then never reads it. Here its header goes away with the page it is
// on, so a read of it is a crash.
TEST_F(AlsaOnAStuckServer, BlockHandedBackWhileTheWorkerIsStuckIsNeverReadAgain) {
  std::unique_ptr<platform::WaveDevice> device;
  ASSERT_EQ(Open(device), MMSYSERR_NOERROR);
  alsa.HoldDrops();
  // The worker is stuck dropping for a first reset; a second waits for it.
  ASSERT_EQ(device->Reset(), MMSYSERR_NOERROR);
  ASSERT_TRUE(alsa.WaitForHeldDrops(1, 2s));
  ASSERT_EQ(device->Reset(), MMSYSERR_NOERROR);
  const long pageBytes = sysconf(_SC_PAGESIZE);
  void* const page = mmap(nullptr, pageBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(page, MAP_FAILED);
  Bytes data = Pattern(44100 * 2);
  auto* const block = new (page) WAVEHDR{};
  block->lpData = data.data();
  block->dwBufferLength = static_cast<DWORD>(data.size());
  ASSERT_EQ(device->Write(*block), MMSYSERR_NOERROR);
  // The worker takes the second reset and the block together, and is stuck
  // again, in the second reset's drop, before it begins the block.
  alsa.ReleaseOneDrop();
  ASSERT_TRUE(alsa.WaitForHeldDrops(2, 2s));
  ASSERT_EQ(device->Reset(), MMSYSERR_NOERROR);  // hands the block back at once
  ASSERT_EQ(munmap(page, pageBytes), 0);
  alsa.ReleaseOneDrop();
  // Past the block's beginning, at the drop of the third reset.
  EXPECT_TRUE(alsa.WaitForHeldDrops(3, 2s));
  alsa.ReleaseDrops();
  EXPECT_EQ(device->Close(), MMSYSERR_NOERROR);
}

}  // namespace
}  // namespace corvane::test
