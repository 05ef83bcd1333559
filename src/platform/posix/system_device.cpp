#include "platform/posix/alsa_device.h"
#include "platform/posix/wave_device.h"

namespace corvane::platform {

// ALSA where the machine has libasound and a PCM that takes the format;
// anywhere else the open simply fails, as on a machine without sound.
MMRESULT OpenSystemDevice(const OpenRequest& request, BlockDone done,
                          std::unique_ptr<WaveDevice>& device) {
  return OpenAlsaDevice(SystemAlsaLibrary(), request, std::move(done), device);
}

}  // namespace corvane::platform
