#include "platform/audio_output.h"
#include "platform/posix/alsa_device.h"
#include "platform/posix/wave_device.h"

#include <string>

namespace corvane::platform {

// ALSA where the machine has libasound and a PCM that takes the format;
// anywhere else the open simply fails, as on a machine without sound.
MMRESULT OpenSystemDevice(const OpenRequest& request, BlockDone done,
                          std::unique_ptr<WaveDevice>& device) {
  return OpenAlsaDevice(SystemAlsaLibrary(), request, std::move(done), device);
}

const char* AudioOutputAdvice() {
  static const std::string advice = std::string("tried ALSA's \"") + kAlsaPcmName +
                                    "\" PCM; an ALSA configuration whose pcm.!default names another picks it, "
                                    "through ALSA_CONFIG_PATH or ~/.asoundrc (`aplay -L` lists the PCMs)";
  return advice.c_str();
}

}  // namespace corvane::platform
