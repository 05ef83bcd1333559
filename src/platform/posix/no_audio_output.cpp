/*
 * Installs a device opener that refuses each request, so waveOutOpen fails with MMSYSERR_NODRIVER.
 */
#include "platform/audio_output.h"
#include "platform/posix/wave_device.h"

namespace corvane::platform {

void ChooseNoAudioOutput() {
  SetDeviceOpener([](const OpenRequest&, BlockDone, std::unique_ptr<WaveDevice>&) { return MMSYSERR_NODRIVER; });
}

}  // namespace corvane::platform
