// Our stand-in for the Windows waveform-audio output API: the same names,
// types and result codes, so the sound object compiles unchanged on both.
#pragma once

#include <cstdint>

using UINT = unsigned int;
using DWORD = std::uint32_t;
using WORD = std::uint16_t;
using DWORD_PTR = std::uintptr_t;
using MMRESULT = UINT;

#define CALLBACK

// Left incomplete here, so callers can hold and pass the pointer but not reach the device behind
// it.
struct HWAVEOUT__;
using HWAVEOUT = HWAVEOUT__*;

// For PCM, nBlockAlign is the size of one frame: 16-bit stereo takes 2 * 16 / 8 = 4 bytes, which
// at 44100 Hz makes nAvgBytesPerSec 176400.
struct WAVEFORMATEX {
  WORD wFormatTag;
  WORD nChannels;
  DWORD nSamplesPerSec;
  DWORD nAvgBytesPerSec;
  WORD nBlockAlign;
  WORD wBitsPerSample;
  WORD cbSize;
};

// The caller owns the header and must keep it in place while it is queued: the device works on
// this very object, and WOM_DONE hands its address back in param1.
struct WAVEHDR {
  char* lpData;
  DWORD dwBufferLength;
  DWORD dwBytesRecorded;
  DWORD_PTR dwUser;
  // Must not start with stray bits: with WHDR_PREPARED already set, waveOutPrepareHeader returns
  // success without asking the device.
  DWORD dwFlags;
  DWORD dwLoops;
  WAVEHDR* lpNext;
  DWORD_PTR reserved;
};

// A time or position, in the unit `wType` names; waveOutGetPosition answers
// in bytes, whatever unit it was asked for, and says so in `wType`.
struct MMTIME {
  UINT wType;
  union {
    DWORD ms;
    DWORD sample;
    DWORD cb;
    DWORD ticks;
    struct {
      std::uint8_t hour, min, sec, frame, fps, dummy;
      std::uint8_t pad[2];
    } smpte;
    struct {
      DWORD songptrpos;
    } midi;
  } u;
};

inline constexpr UINT TIME_MS = 0x0001;
inline constexpr UINT TIME_SAMPLES = 0x0002;
inline constexpr UINT TIME_BYTES = 0x0004;
inline constexpr UINT TIME_SMPTE = 0x0008;
inline constexpr UINT TIME_MIDI = 0x0010;
inline constexpr UINT TIME_TICKS = 0x0020;

using WaveOutProc = void (*)(HWAVEOUT, UINT message, DWORD_PTR instance,
                             DWORD_PTR param1, DWORD_PTR param2);

// All bits set, so it is no ordinary index; on Windows it asks for the default device.
inline constexpr UINT WAVE_MAPPER = static_cast<UINT>(-1);
inline constexpr WORD WAVE_FORMAT_PCM = 1;

// The callback kind is a value under this mask, not a single bit: CALLBACK_FUNCTION sets two bits,
// so mask first and then compare.
inline constexpr DWORD CALLBACK_TYPEMASK = 0x00070000;
inline constexpr DWORD CALLBACK_NULL = 0x00000000;
inline constexpr DWORD CALLBACK_FUNCTION = 0x00030000;

// Only WOM_DONE carries a block in param1; the other two pass 0.
inline constexpr UINT WOM_OPEN = 0x3BB;
inline constexpr UINT WOM_CLOSE = 0x3BC;
inline constexpr UINT WOM_DONE = 0x3BD;

// Independent bits that are set and cleared one at a time, since assigning the whole word would
// lose WHDR_PREPARED.
inline constexpr DWORD WHDR_DONE = 0x01;
inline constexpr DWORD WHDR_PREPARED = 0x02;
inline constexpr DWORD WHDR_BEGINLOOP = 0x04;
inline constexpr DWORD WHDR_ENDLOOP = 0x08;
inline constexpr DWORD WHDR_INQUEUE = 0x10;

inline constexpr MMRESULT MMSYSERR_NOERROR = 0;
inline constexpr MMRESULT MMSYSERR_ERROR = 1;
inline constexpr MMRESULT MMSYSERR_BADDEVICEID = 2;
inline constexpr MMRESULT MMSYSERR_NOTENABLED = 3;
inline constexpr MMRESULT MMSYSERR_ALLOCATED = 4;
inline constexpr MMRESULT MMSYSERR_INVALHANDLE = 5;
inline constexpr MMRESULT MMSYSERR_NODRIVER = 6;
inline constexpr MMRESULT MMSYSERR_NOMEM = 7;
inline constexpr MMRESULT MMSYSERR_NOTSUPPORTED = 8;
inline constexpr MMRESULT MMSYSERR_INVALFLAG = 10;
inline constexpr MMRESULT MMSYSERR_INVALPARAM = 11;
inline constexpr MMRESULT WAVERR_BADFORMAT = 32;
inline constexpr MMRESULT WAVERR_STILLPLAYING = 33;
inline constexpr MMRESULT WAVERR_UNPREPARED = 34;

// With CALLBACK_FUNCTION, `callback` is a WaveOutProc cast to an integer, and `instance` is passed
// back to it with each message.
MMRESULT waveOutOpen(HWAVEOUT* handle, UINT deviceId, const WAVEFORMATEX* format,
                     DWORD_PTR callback, DWORD_PTR instance, DWORD flags);
// `size` is the caller's sizeof(WAVEHDR); a smaller value is refused, a larger one accepted.
MMRESULT waveOutPrepareHeader(HWAVEOUT handle, WAVEHDR* block, UINT size);
MMRESULT waveOutUnprepareHeader(HWAVEOUT handle, WAVEHDR* block, UINT size);
MMRESULT waveOutWrite(HWAVEOUT handle, WAVEHDR* block, UINT size);
MMRESULT waveOutPause(HWAVEOUT handle);
MMRESULT waveOutRestart(HWAVEOUT handle);
MMRESULT waveOutReset(HWAVEOUT handle);
MMRESULT waveOutGetPosition(HWAVEOUT handle, MMTIME* time, UINT size);
// On success the handle is deleted and must not be used again.
MMRESULT waveOutClose(HWAVEOUT handle);
