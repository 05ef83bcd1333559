// Every waveOut call of a sound's life and of a played job, failed in turn,
// once or from then on: each member reports the failure of its own call,
// nothing hangs, and every device is closed, or still holds the block only
// because it refused to let go, in which case the samples were left to it.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

#include "corvane.h"
#include "sound/wave_sound.h"
#include "test_device.h"
#include "test_files.h"

namespace corvane::test {
namespace {

using namespace std::chrono_literals;

enum class Step { Load, Play, Pause, Stop, PlayOut, Close };

// Every state and transition, a played-out block, and a reload and a close
// straight after a stop (whose reset may have failed).
const std::vector<Step> kLife = {Step::Load, Step::Play, Step::Pause,   Step::Play, Step::Pause,
                                 Step::Stop, Step::Play, Step::PlayOut, Step::Play, Step::Stop,
                                 Step::Play, Step::Stop, Step::Load,    Step::Play, Step::Stop,
                                 Step::Close};

struct Injected {
  Op op;
  int skip;   // occurrences of `op` that succeed first
  bool from;  // and every later one fails too
};

std::string Describe(const Injected& fault) {
  return OpName(fault.op) + " #" + std::to_string(fault.skip + 1) + (fault.from ? " on" : "");
}

constexpr UINT kHeaderSize = sizeof(WAVEHDR);

class DeviceFaultTest : public ::testing::TestWithParam<bool> {
 protected:
  DeviceFaultTest() : file_(Utf16(dir_.Write("in.wav", CanonicalWave(2, 22050, 16, Pattern(2000))))) {}

  struct Outcome {
    std::vector<Call> calls;
    std::vector<std::size_t> callsAfter;  // calls made by the end of each step
    std::vector<int> results;             // each step's result, -1 for none
  };

  // Lives through kLife with `fault` injected (none when null), then checks
  // that every device was let go or kept the block only as it must.
  Outcome Live(const Injected* fault) {
    TestOutput output;
    if (fault != nullptr) output.Fail(fault->op, MMSYSERR_ERROR, fault->from ? -1 : 1, fault->skip);
    // On the heap, so a device that keeps the block can still be cleaned up after.
    auto sound = std::make_unique<CWaveSound>();
    std::vector<HWAVEOUT> handles;
    std::vector<std::uint8_t*> blocks;
    const std::string what = fault != nullptr ? Describe(*fault) : "no fault";
    Outcome outcome;
    for (Step step : kLife) {
      int result = -1;
      switch (step) {
        case Step::Load:
          result = sound->Load(file_.c_str());
          handles.push_back(sound->device);  // device number = load number
          blocks.push_back(sound->samples);
          break;
        case Step::Play: result = sound->Play(); break;
        case Step::Pause: result = sound->Pause(); break;
        case Step::Stop: result = sound->Stop(); break;
        case Step::PlayOut: {
          const int device = static_cast<int>(handles.size()) - 1;
          // A device left paused by a failed call keeps the block.
          if (output.Holds(device)) {
            output.PlayToEnd(device);
            if (!output.Holds(device)) {
              EXPECT_TRUE(sound->WaitUntilPlayedOut(10s)) << what;
            }
          }
          break;
        }
        case Step::Close: sound->Close(); break;
      }
      outcome.results.push_back(result);
      outcome.callsAfter.push_back(output.Calls().size());
    }
    outcome.calls = output.Calls();

    EXPECT_EQ(sound->samples, nullptr) << what;
    EXPECT_EQ(sound->device, nullptr) << what;
    output.ClearFailures();
    for (int device = 0; device < static_cast<int>(handles.size()); ++device) {
      if (!output.IsOpen(device)) continue;
      // Only a device that refuses to let go for good may be left open.
      EXPECT_TRUE(fault != nullptr && fault->from && (fault->op == Op::Reset || fault->op == Op::Close))
          << what << ": device " << device << " left open";
      const bool held = output.Holds(device);
      if (held) {
        output.PlayToEnd(device);  // reads the block: it must not have been freed
        EXPECT_EQ(waveOutReset(handles[device]), MMSYSERR_NOERROR);
        EXPECT_EQ(waveOutUnprepareHeader(handles[device], &sound->blockHeader, kHeaderSize), MMSYSERR_NOERROR);
      }
      EXPECT_EQ(waveOutClose(handles[device]), MMSYSERR_NOERROR);
      if (held) std::free(blocks[device]);
    }
    EXPECT_EQ(output.OpenDevices(), 0) << what;
    return outcome;
  }

  TempDir dir_;
  std::u16string file_;
};

TEST_P(DeviceFaultTest, EveryCallOfASoundsLifeFailedInTurn) {
  const bool from = GetParam();
  const Outcome baseline = Live(nullptr);
  ASSERT_FALSE(HasFailure());
  std::map<Op, int> seen;
  int injected = 0;
  for (std::size_t i = 0; i < baseline.calls.size(); ++i) {
    const Call& call = baseline.calls[i];
    if (call.result != MMSYSERR_NOERROR) continue;  // refused by the device's own state
    const Injected fault{call.op, seen[call.op]++, from};
    const Outcome outcome = Live(&fault);
    ++injected;
    // Up to the failing call nothing differs; the step that made it says so.
    ASSERT_GT(outcome.calls.size(), i) << Describe(fault);
    for (std::size_t j = 0; j < i; ++j) ASSERT_EQ(outcome.calls[j].op, baseline.calls[j].op) << Describe(fault);
    EXPECT_EQ(outcome.calls[i].result, MMSYSERR_ERROR) << Describe(fault);
    const std::size_t step =
        std::upper_bound(outcome.callsAfter.begin(), outcome.callsAfter.end(), i) - outcome.callsAfter.begin();
    const Step made = kLife[step];
    const bool ownCall = made == Step::Play || made == Step::Pause || made == Step::Stop ||
                         (made == Step::Load && call.op == Op::Open);
    if (ownCall) {
      EXPECT_EQ(outcome.results[step], 0) << Describe(fault) << " in step " << step;
    }
  }
  std::printf("[ faults   ] %d device calls of a sound's life, each failed in turn%s\n", injected,
              from ? " and from then on" : "");
}

TEST_P(DeviceFaultTest, EveryCallOfAPlayedJobFailedInTurn) {
  const bool from = GetParam();
  const std::u16string first = Utf16(dir_.Write("first.wav", CanonicalWave(1, 22050, 16, Pattern(4000))));
  const std::u16string second = Utf16(dir_.Write("second.wav", CanonicalWave(1, 22050, 16, Pattern(3000, 7))));
  auto play = [&](const Injected* fault) {
    TestOutput output;
    if (fault != nullptr) output.Fail(fault->op, MMSYSERR_ERROR, fault->from ? -1 : 1, fault->skip);
    std::atomic<bool> finished{false};
    std::thread listener([&] {
      while (!finished) {
        output.PlayAllToEnd();
        std::this_thread::sleep_for(1ms);
      }
    });
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(CorvanePlay(first.c_str(), second.c_str()), 999);
    const auto took = std::chrono::steady_clock::now() - started;
    finished = true;
    listener.join();
    const std::string what = fault != nullptr ? Describe(*fault) : "no fault";
    EXPECT_LT(took, 1500ms) << what << ": waited for a notice that never came";
    EXPECT_EQ(output.OpenDevices(), 0) << what;
    return output.Calls();
  };
  const std::vector<Call> baseline = play(nullptr);
  std::map<Op, int> seen;
  int injected = 0;
  for (const Call& call : baseline) {
    if (call.result != MMSYSERR_NOERROR) continue;
    // A close that fails for good leaves the handle forgotten, as the
    // sound object must; the job's handles are out of reach to clean up.
    if (from && call.op == Op::Close) continue;
    const Injected fault{call.op, seen[call.op]++, from};
    play(&fault);
    ++injected;
  }
  std::printf("[ faults   ] %d device calls of CorvanePlay, each failed in turn%s\n", injected,
              from ? " and from then on" : "");
}

INSTANTIATE_TEST_SUITE_P(Modes, DeviceFaultTest, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "FromThenOn" : "Once"); });

}  // namespace
}  // namespace corvane::test
