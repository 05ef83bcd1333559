// What stands behind an open HWAVEOUT: a device that takes blocks and plays
// them. The waveOut calls validate their arguments, keep the WAVEHDR flags and
// pass each call on to the device; the device reports a finished block
// through the BlockDone it was opened with.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/posix/waveout_api.h"

namespace corvane::platform {

// Marks the block done and calls the owner's callback. A device calls it
// exactly once for every block it accepted, from its own thread or inside
// Reset, and never while holding a lock of its own.
using BlockDone = std::function<void(WAVEHDR& block)>;

struct OpenRequest {
  UINT deviceId;
  WAVEFORMATEX format;
  DWORD flags;
  DWORD_PTR instance;
};

class WaveDevice {
 public:
  virtual ~WaveDevice() = default;

  // Prepare and Unprepare let a device refuse a block; most accept.
  virtual MMRESULT Prepare(WAVEHDR&) { return MMSYSERR_NOERROR; }
  virtual MMRESULT Unprepare(WAVEHDR&) { return MMSYSERR_NOERROR; }
  virtual MMRESULT Write(WAVEHDR& block) = 0;
  virtual MMRESULT Pause() = 0;
  virtual MMRESULT Restart() = 0;
  // The bytes played out so far, since the device opened or last reset.
  virtual MMRESULT Position(std::uint64_t& bytes) = 0;
  // Drops what is queued; every queued block is reported done before it returns.
  virtual MMRESULT Reset() = 0;
  // Once it returns 0 the device reports nothing more and is destroyed.
  virtual MMRESULT Close() = 0;
};

// Opens a device for the request, or returns why not (and leaves `device` empty).
using DeviceOpener = std::function<MMRESULT(const OpenRequest&, BlockDone,
                                            std::unique_ptr<WaveDevice>& device)>;

// The machine's own output: a real device where one exists, otherwise an
// open failure.
MMRESULT OpenSystemDevice(const OpenRequest& request, BlockDone done,
                          std::unique_ptr<WaveDevice>& device);

// Lets the test suite put its own device behind waveOutOpen; an empty opener
// restores the system's. Not thread-safe against a concurrent waveOutOpen.
void SetDeviceOpener(DeviceOpener opener);

}  // namespace corvane::platform
