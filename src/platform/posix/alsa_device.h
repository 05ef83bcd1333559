// The waveOut device on Linux: ALSA's "default" PCM, opened for exactly the
// format asked for.
#pragma once

#include <memory>

#include "platform/posix/alsa_library.h"
#include "platform/posix/wave_device.h"

namespace corvane::platform {

// The PCM every sound opens; an ALSA configuration says what stands behind it.
inline constexpr char kAlsaPcmName[] = "default";

// Opens the device through `alsa`; a null `alsa` (no libasound) gives
// MMSYSERR_NODRIVER, a PCM that cannot be opened MMSYSERR_BADDEVICEID and a
// format it cannot take WAVERR_BADFORMAT. The callback given through `done`
// must not call back into the device, as on Windows.
MMRESULT OpenAlsaDevice(const AlsaLibrary* alsa, const OpenRequest& request, BlockDone done,
                        std::unique_ptr<WaveDevice>& device);

}  // namespace corvane::platform
