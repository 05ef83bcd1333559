// The waveOut calls over a WaveDevice: argument checks and the WAVEHDR flags
// live here, once, so every device behaves like the Windows API towards its
// caller.
#include <memory>
#include <mutex>
#include <new>
#include <utility>

#include "platform/posix/wave_device.h"

// The object behind a handle: waveOutOpen creates it, waveOutClose deletes it, and in between it
// owns the device. The callback stays null under CALLBACK_NULL, which turns Notify into a no-op.
struct HWAVEOUT__ {
  std::unique_ptr<corvane::platform::WaveDevice> device;
  WaveOutProc callback = nullptr;
  DWORD_PTR instance = 0;

  void Notify(UINT message, DWORD_PTR param1) {
    if (callback != nullptr) callback(this, message, instance, param1, 0);
  }
};

namespace corvane::platform {
namespace {

std::mutex openerMutex;
DeviceOpener installedOpener;

// Returns the opener by value, so it runs after openerMutex is released.
DeviceOpener CurrentOpener() {
  std::lock_guard lock(openerMutex);
  if (installedOpener) return installedOpener;
  return OpenSystemDevice;
}

}  // namespace

void SetDeviceOpener(DeviceOpener opener) {
  std::lock_guard lock(openerMutex);
  installedOpener = std::move(opener);
}

}  // namespace corvane::platform

namespace {

// Devices are C++ and may throw (no memory, a thread that cannot start); the
// waveOut calls are a C interface, so that becomes a result like any other.
template <typename DeviceCall>
MMRESULT Guarded(DeviceCall call) noexcept {
  try {
    return call();
  } catch (const std::bad_alloc&) {
    return MMSYSERR_NOMEM;
  } catch (...) {
    return MMSYSERR_ERROR;
  }
}

bool BlockArgumentsValid(HWAVEOUT handle, const WAVEHDR* block, UINT size) {
  return handle != nullptr && block != nullptr && size >= sizeof(WAVEHDR);
}

// Meant for use once BlockArgumentsValid has failed: if the handle is there, the block or its size
// must be at fault. A null handle takes precedence over the other errors.
MMRESULT BlockArgumentsError(HWAVEOUT handle) {
  return handle == nullptr ? MMSYSERR_INVALHANDLE : MMSYSERR_INVALPARAM;
}

}  // namespace

using corvane::platform::OpenRequest;

MMRESULT waveOutOpen(HWAVEOUT* handle, UINT deviceId, const WAVEFORMATEX* format,
                     DWORD_PTR callback, DWORD_PTR instance, DWORD flags) {
  // Once both pointers pass, *handle is cleared, so a refused format or a failed open leaves the
  // caller with null.
  if (handle == nullptr || format == nullptr) return MMSYSERR_INVALPARAM;
  *handle = nullptr;
  const DWORD callbackType = flags & CALLBACK_TYPEMASK;
  if (callbackType != CALLBACK_NULL && callbackType != CALLBACK_FUNCTION) {
    return MMSYSERR_NOTSUPPORTED;
  }
  if (format->wFormatTag != WAVE_FORMAT_PCM || format->nChannels == 0 ||
      format->nSamplesPerSec == 0 || format->nBlockAlign == 0) {
    return WAVERR_BADFORMAT;
  }

  // The allocation can throw as well as the opener, so both run inside Guarded. The handle is
  // stored before WOM_OPEN is sent, so a callback can already find it there.
  return Guarded([&] {
    auto opened = std::make_unique<HWAVEOUT__>();
    if (callbackType == CALLBACK_FUNCTION) {
      opened->callback = reinterpret_cast<WaveOutProc>(callback);
      opened->instance = instance;
    }
    // The raw pointer stays good after release(), which hands over the same object without moving
    // it; `done` may use it until waveOutClose deletes it.
    HWAVEOUT target = opened.get();
    auto done = [target](WAVEHDR& block) {
      // The flags change before the callback runs, so the callback finds the block out of the
      // queue. WHDR_PREPARED is kept, and the block can be written again without another prepare.
      block.dwFlags = (block.dwFlags & ~WHDR_INQUEUE) | WHDR_DONE;
      target->Notify(WOM_DONE, reinterpret_cast<DWORD_PTR>(&block));
    };
    const OpenRequest request{deviceId, *format, flags, instance};
    const MMRESULT result = corvane::platform::CurrentOpener()(request, done, opened->device);
    if (result != MMSYSERR_NOERROR) return result;
    // The later calls use `device` without a null check, so success without a device has to end
    // here.
    if (!opened->device) return MMSYSERR_ERROR;

    *handle = opened.release();
    (*handle)->Notify(WOM_OPEN, 0);
    return MMSYSERR_NOERROR;
  });
}

// Starting from 0, a block's flags go to 0x02 when prepared, 0x12 while queued, 0x03 when done and
// 0x01 once unprepared.
MMRESULT waveOutPrepareHeader(HWAVEOUT handle, WAVEHDR* block, UINT size) {
  if (!BlockArgumentsValid(handle, block, size)) return BlockArgumentsError(handle);
  if (block->dwFlags & WHDR_PREPARED) return MMSYSERR_NOERROR;
  const MMRESULT result = Guarded([&] { return handle->device->Prepare(*block); });
  if (result == MMSYSERR_NOERROR) block->dwFlags |= WHDR_PREPARED;
  return result;
}

MMRESULT waveOutUnprepareHeader(HWAVEOUT handle, WAVEHDR* block, UINT size) {
  if (!BlockArgumentsValid(handle, block, size)) return BlockArgumentsError(handle);
  // A queued block is still in the device's hands, so this test comes before the device is asked
  // to let go of it.
  if (block->dwFlags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
  if (!(block->dwFlags & WHDR_PREPARED)) return MMSYSERR_NOERROR;
  const MMRESULT result = Guarded([&] { return handle->device->Unprepare(*block); });
  if (result == MMSYSERR_NOERROR) block->dwFlags &= ~WHDR_PREPARED;
  return result;
}

MMRESULT waveOutWrite(HWAVEOUT handle, WAVEHDR* block, UINT size) {
  if (!BlockArgumentsValid(handle, block, size)) return BlockArgumentsError(handle);
  if (!(block->dwFlags & WHDR_PREPARED)) return WAVERR_UNPREPARED;
  if (block->dwFlags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
  // Flags first: once the device has the block it may finish it at any moment.
  block->dwFlags = (block->dwFlags & ~WHDR_DONE) | WHDR_INQUEUE;
  const MMRESULT result = Guarded([&] { return handle->device->Write(*block); });
  // A block the device did not accept is never reported done, so the flag is taken back here; left
  // set, it would block both another write and unpreparing.
  if (result != MMSYSERR_NOERROR) block->dwFlags &= ~WHDR_INQUEUE;
  return result;
}

MMRESULT waveOutPause(HWAVEOUT handle) {
  return handle == nullptr ? MMSYSERR_INVALHANDLE : Guarded([&] { return handle->device->Pause(); });
}

MMRESULT waveOutRestart(HWAVEOUT handle) {
  return handle == nullptr ? MMSYSERR_INVALHANDLE : Guarded([&] { return handle->device->Restart(); });
}

// Queued blocks are reported done before this returns, so the caller's callback may run inside
// this call. The caller must not hold a lock that its callback also takes.
MMRESULT waveOutReset(HWAVEOUT handle) {
  return handle == nullptr ? MMSYSERR_INVALHANDLE : Guarded([&] { return handle->device->Reset(); });
}

MMRESULT waveOutGetPosition(HWAVEOUT handle, MMTIME* time, UINT size) {
  if (handle == nullptr) return MMSYSERR_INVALHANDLE;
  if (time == nullptr || size < sizeof(MMTIME)) return MMSYSERR_INVALPARAM;
  std::uint64_t bytes = 0;
  const MMRESULT result = Guarded([&] { return handle->device->Position(bytes); });
  if (result != MMSYSERR_NOERROR) return result;
  // Bytes is the one unit every device has; a caller that asked for another
  // learns from wType, as on Windows. The counter wraps as Windows' does.
  time->wType = TIME_BYTES;
  // Only the low 32 bits are kept: position 0x100000010 reads as 0x10.
  time->u.cb = static_cast<DWORD>(bytes);
  return MMSYSERR_NOERROR;
}

// When the device refuses to close, the handle stays valid and still belongs to the caller.
MMRESULT waveOutClose(HWAVEOUT handle) {
  if (handle == nullptr) return MMSYSERR_INVALHANDLE;
  const MMRESULT result = Guarded([&] { return handle->device->Close(); });
  if (result != MMSYSERR_NOERROR) return result;
  // The object must outlive this callback, which receives the handle. Deleting it next is possible
  // because a closed device no longer calls `done`, which points to it.
  handle->Notify(WOM_CLOSE, 0);
  delete handle;
  return MMSYSERR_NOERROR;
}
