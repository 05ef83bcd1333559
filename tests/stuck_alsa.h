// A libasound of the test's own for the ALSA device, whose calls take as
// long as a stuck sound server makes the real one's take, exactly when the
// test says. The real server cannot be frozen at one call of the device's
// choosing; this one can. Its PCM never asks for samples (its descriptor
// never becomes ready), so a written block waits in the device until it is
// reset.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/posix/alsa_library.h"

namespace corvane::test {

class StuckAlsa {
 public:
  // One library for the process: its functions are plain C pointers.
  static StuckAlsa& Instance();

  const platform::AlsaLibrary& library() const { return library_; }

  // How long each open and each close takes from now on.
  void SetOpenTime(std::chrono::milliseconds time);
  void SetCloseTime(std::chrono::milliseconds time);
  // Every drop from now on waits, until ReleaseOneDrop lets the earliest
  // go or ReleaseDrops all of them; WaitForHeldDrops is true once `count`
  // drops have come to wait, within `limit`.
  void HoldDrops();
  bool WaitForHeldDrops(int count, std::chrono::milliseconds limit);
  void ReleaseOneDrop();
  void ReleaseDrops();

  // PCMs opened and not yet closed; true once none is left within `limit`.
  bool WaitUntilAllClosed(std::chrono::milliseconds limit);

 private:
  StuckAlsa();

  static int Open(snd_pcm_t** pcm, const char* name, int stream, int mode);
  static int Close(snd_pcm_t* pcm);
  static int Drop(snd_pcm_t* pcm);

  platform::AlsaLibrary library_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::chrono::milliseconds openTime_{0};
  std::chrono::milliseconds closeTime_{0};
  bool holdDrops_ = false;
  int dropsHeld_ = 0;
  int dropsLetGo_ = 0;
  int openPcms_ = 0;
};

}  // namespace corvane::test
