// Every allocation of opening the real ALSA device on the private sound
// server, failed in turn: an open that fails lets go of everything it took,
// the PCM and the device's eventfd too; one that succeeds closes.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/waveout.h"
#include "resource_faults.h"
#include "sound_server.h"

namespace corvane::test {
namespace {

// A PCM on the sound server holds a socket, so a leaked one shows here too.
std::size_t OpenDescriptors() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

class AlsaOpenFaultTest : public OnSoundServer<ResourceFaultTest> {
 protected:
  AlsaOpenFaultTest() : OnSoundServer(Resource::Heap) {}
};

TEST_P(AlsaOpenFaultTest, FailedOpenLeavesNoPcmOrDescriptorBehind) {
  const WAVEFORMATEX format{WAVE_FORMAT_PCM, 1, 44100, 88200, 2, 16, 0};
  const auto open = [&](HWAVEOUT& handle) {
    return waveOutOpen(&handle, WAVE_MAPPER, &format, 0, 0, CALLBACK_NULL);
  };
  // The first open loads libasound's plugins, which stay for the process.
  HWAVEOUT handle = nullptr;
  ASSERT_EQ(open(handle), MMSYSERR_NOERROR);
  ASSERT_EQ(waveOutClose(handle), MMSYSERR_NOERROR);
  const std::size_t before = OpenDescriptors();
  for (long n = 1; n < kLimit; ++n) {
    handle = nullptr;
    MMRESULT result = MMSYSERR_ERROR;
    const bool reached = Fail(n, [&] { result = open(handle); });
    EXPECT_EQ(result == MMSYSERR_NOERROR, handle != nullptr) << n;
    if (handle != nullptr) {
      EXPECT_EQ(waveOutClose(handle), MMSYSERR_NOERROR) << n;
    }
    EXPECT_EQ(OpenDescriptors(), before) << n;
    if (!reached) {
      EXPECT_EQ(result, MMSYSERR_NOERROR);
    }
    if (!reached || HasFailure()) break;
  }
  Report("waveOutOpen on ALSA");
}

INSTANTIATE_TEST_SUITE_P(Modes, AlsaOpenFaultTest, ::testing::Values(FailureMode::Once, FailureMode::FromThenOn),
                         ModeName);

}  // namespace
}  // namespace corvane::test
