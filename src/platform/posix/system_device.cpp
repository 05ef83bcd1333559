#include "platform/posix/wave_device.h"

namespace corvane::platform {

MMRESULT OpenSystemDevice(const OpenRequest&, BlockDone, std::unique_ptr<WaveDevice>&) {
  return MMSYSERR_BADDEVICEID;
}

}  // namespace corvane::platform
