// Construction, destruction and everything that touches the output device.
#include <algorithm>
#include <cstdlib>

#include "sound/wave_format.h"
#include "sound/wave_sound.h"

namespace {
constexpr UINT kBlockHeaderSize = sizeof(WAVEHDR);
}

CWaveSound::CWaveSound()
    : header{}, samples(nullptr), sampleBytes(0), device(nullptr), blockHeader{},
      stopped(1), paused(0) {}

CWaveSound::~CWaveSound() { Close(); }

void CWaveSound::TakeSamples(const WaveFileHeader& format, std::uint8_t* block, std::uint32_t bytes) {
  Close();
  header = format;
  samples = block;
  sampleBytes = bytes;
  openError = 0;
  readError = 0;
  refusal_.reset();
}

int CWaveSound::Open(int channels, std::uint32_t samplesPerSecond, int bitsPerSample) {
  WAVEFORMATEX format{};
  format.wFormatTag = WAVE_FORMAT_PCM;
  format.nChannels = static_cast<WORD>(channels);
  format.nSamplesPerSec = samplesPerSecond;
  format.wBitsPerSample = static_cast<WORD>(bitsPerSample);
  format.nBlockAlign = corvane::BlockAlignment(channels, bitsPerSample);
  format.nAvgBytesPerSec = samplesPerSecond * format.nBlockAlign;
  format.cbSize = 0;

  const MMRESULT result =
      waveOutOpen(&device, WAVE_MAPPER, &format, reinterpret_cast<DWORD_PTR>(&WaveOutCallback),
                  reinterpret_cast<DWORD_PTR>(this), CALLBACK_FUNCTION);
  paused = 0;
  stopped = 1;
  openResult_ = result;
  if (result != MMSYSERR_NOERROR) {
    device = nullptr;
    return 0;
  }
  return 1;
}

void CWaveSound::Close() {
  // A close fails while the device still holds the block, as after an
  // earlier Stop whose reset failed: then the block is taken back first.
  const bool deviceLetGo =
      (Stop() == 1 && waveOutClose(device) == MMSYSERR_NOERROR) || ReleaseRefusingDevice();
  device = nullptr;  // closed, or forgotten when it would not close
  if (!deviceLetGo) blockKeptByDevice = true;
  if (samples != nullptr) {
    // A device that never let go of the block may still read it: leaving the
    // bytes behind is the only safe course then.
    if (deviceLetGo) std::free(samples);
    samples = nullptr;
    sampleBytes = 0;
  }
}

// Stop or the close failed. Take the block back once more, then close the
// device; true when the device no longer holds the block.
bool CWaveSound::ReleaseRefusingDevice() {
  if (device == nullptr) return true;
  const bool blockBack = waveOutReset(device) == MMSYSERR_NOERROR &&
                         waveOutUnprepareHeader(device, &blockHeader, kBlockHeaderSize) ==
                             MMSYSERR_NOERROR;
  const bool closed = waveOutClose(device) == MMSYSERR_NOERROR;
  return blockBack || closed;
}

int CWaveSound::Play() {
  if (samples == nullptr) return 1;
  if (stopped == 0 && paused == 0) return 1;

  MMRESULT result;
  if (stopped == 0) {
    result = waveOutRestart(device);
  } else {
    // From Idle, and from a stop while paused: the reset emptied the device,
    // so the whole block goes out again.
    if (blockKeptByDevice) {
      paused = 0;
      stopped = 0;
      return 0;  // as a failed prepare
    }
    blockHeader.lpData = reinterpret_cast<char*>(samples);
    blockHeader.dwBufferLength = sampleBytes;
    playedOut.Clear();
    if (waveOutPrepareHeader(device, &blockHeader, kBlockHeaderSize) != MMSYSERR_NOERROR) {
      paused = 0;
      stopped = 0;
      return 0;
    }
    result = waveOutWrite(device, &blockHeader, kBlockHeaderSize);
  }
  paused = 0;
  stopped = 0;
  return result == MMSYSERR_NOERROR ? 1 : 0;
}

int CWaveSound::Pause() {
  if (samples == nullptr || paused != 0 || stopped != 0) return 1;
  paused = 1;
  return waveOutPause(device) == MMSYSERR_NOERROR ? 1 : 0;
}

int CWaveSound::Stop() {
  if (samples == nullptr || stopped != 0) return 1;
  stopped = 1;  // before the reset, whose notices arrive while it runs
  if (waveOutReset(device) != MMSYSERR_NOERROR) return 0;
  if (waveOutUnprepareHeader(device, &blockHeader, kBlockHeaderSize) != MMSYSERR_NOERROR) return 0;
  return 1;
}

int CWaveSound::Position(std::uint32_t& heardBytes) const {
  MMTIME time{};
  time.wType = TIME_BYTES;
  if (waveOutGetPosition(device, &time, sizeof time) != MMSYSERR_NOERROR) return 0;
  // A device may answer in another unit than the one asked for.
  const std::uint64_t frameBytes = corvane::BlockAlignment(header.channels, header.bitsPerSample);
  std::uint64_t bytes;
  switch (time.wType) {
    case TIME_BYTES: bytes = time.u.cb; break;
    case TIME_SAMPLES: bytes = std::uint64_t{time.u.sample} * frameBytes; break;
    case TIME_MS: bytes = std::uint64_t{time.u.ms} * header.samplesPerSecond / 1000 * frameBytes; break;
    default: return 0;
  }
  heardBytes = static_cast<std::uint32_t>(std::min<std::uint64_t>(bytes, sampleBytes));
  return 1;
}

bool CWaveSound::WaitUntilPlayedOut(std::chrono::milliseconds timeout) const {
  return playedOut.WaitFor(timeout);
}

// Runs on the device's notification thread, or inside waveOutReset on ours.
// Wave calls here can deadlock, so it only records that the block is back.
void CALLBACK CWaveSound::WaveOutCallback(HWAVEOUT, UINT message, DWORD_PTR instance, DWORD_PTR,
                                          DWORD_PTR) {
  if (message != WOM_DONE) return;
  reinterpret_cast<CWaveSound*>(instance)->playedOut.Set();
}
