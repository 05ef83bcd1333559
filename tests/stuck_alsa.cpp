/*
 * Fills a table of ALSA functions with ones that touch no sound card: most answer at once, while
 * opening and closing can be slowed and dropping can be held. Plain C functions carry no context,
 * so those three reach the test's settings through the single instance. One mutex guards the
 * settings and counts, and a condition variable tells waiting threads of changes. A test sets a
 * delay or a hold before the device makes the call, then waits for the counts to show it.
 */
#include "stuck_alsa.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <thread>

namespace corvane::test {
namespace {

using platform::snd_pcm_sframes_t;
using platform::snd_pcm_uframes_t;

struct Pcm {
  // The counter starts at zero and nothing writes to it, so polling it for input never succeeds.
  // Close gives the descriptor back.
  int neverReady = eventfd(0, EFD_CLOEXEC);  // polled for input nobody gives
  unsigned rate = 44100;
};

// Valid only for handles that Open made, since each is really a pointer to a Pcm.
Pcm& Of(snd_pcm_t* pcm) { return *reinterpret_cast<Pcm*>(pcm); }

// hw_params are only handed back and forth.
char params;

}  // namespace

StuckAlsa& StuckAlsa::Instance() {
  static StuckAlsa* const instance = new StuckAlsa;  // outlives workers left behind at exit
  return *instance;
}

StuckAlsa::StuckAlsa() {
  library_.snd_pcm_open = Open;
  library_.snd_pcm_close = Close;
  library_.snd_pcm_drop = Drop;
  library_.snd_pcm_set_params = [](snd_pcm_t* pcm, int, int, unsigned, unsigned rate, int, unsigned) {
    Of(pcm).rate = rate;
    return 0;
  };
  // A fifth of a second of buffer in periods of a twentieth: at 44100 Hz, 8820 frames and 2205.
  library_.snd_pcm_get_params = [](snd_pcm_t* pcm, snd_pcm_uframes_t* bufferFrames, snd_pcm_uframes_t* periodFrames) {
    *bufferFrames = Of(pcm).rate / 5;
    *periodFrames = Of(pcm).rate / 20;
    return 0;
  };
  library_.snd_pcm_hw_params_malloc = [](snd_pcm_hw_params_t** out) {
    *out = reinterpret_cast<snd_pcm_hw_params_t*>(&params);
    return 0;
  };
  library_.snd_pcm_hw_params_free = [](snd_pcm_hw_params_t*) {};
  library_.snd_pcm_hw_params_current = [](snd_pcm_t*, snd_pcm_hw_params_t*) { return 0; };
  library_.snd_pcm_hw_params_can_pause = [](const snd_pcm_hw_params_t*) { return 1; };
  library_.snd_pcm_poll_descriptors_count = [](snd_pcm_t*) { return 1; };
  library_.snd_pcm_poll_descriptors = [](snd_pcm_t* pcm, pollfd* fds, unsigned) {
    fds[0] = {Of(pcm).neverReady, POLLIN, 0};
    return 1;
  };
  library_.snd_pcm_poll_descriptors_revents = [](snd_pcm_t*, pollfd*, unsigned, unsigned short* revents) {
    *revents = 0;
    return 0;
  };
  // Every frame is taken at once, however many there are.
  library_.snd_pcm_writei = [](snd_pcm_t*, const void*, snd_pcm_uframes_t frames) {
    return static_cast<snd_pcm_sframes_t>(frames);
  };
  library_.snd_pcm_start = [](snd_pcm_t*) { return 0; };
  // Stays "prepared" even after a start, a pause or a drain.
  library_.snd_pcm_state = [](snd_pcm_t*) { return platform::kPcmStatePrepared; };
  library_.snd_pcm_delay = [](snd_pcm_t*, snd_pcm_sframes_t* frames) {
    *frames = 0;
    return 0;
  };
  library_.snd_pcm_avail_update = [](snd_pcm_t*) { return snd_pcm_sframes_t{0}; };
  library_.snd_pcm_pause = [](snd_pcm_t*, int) { return 0; };
  library_.snd_pcm_drain = [](snd_pcm_t*) { return 0; };
  library_.snd_pcm_nonblock = [](snd_pcm_t*, int) { return 0; };
  library_.snd_pcm_prepare = [](snd_pcm_t*) { return 0; };
  library_.snd_pcm_recover = [](snd_pcm_t*, int, int) { return 0; };
  library_.snd_lib_error_set_local = [](platform::snd_local_error_handler_t) {
    return platform::snd_local_error_handler_t{};
  };
}

int StuckAlsa::Open(snd_pcm_t** pcm, const char*, int, int) {
  StuckAlsa& self = Instance();
  std::unique_lock lock(self.mutex_);
  const auto time = self.openTime_;
  // The sleep is outside the lock, so other calls and the test's setters go on meanwhile. The time
  // was read on entry, so a later change leaves this call alone.
  lock.unlock();
  std::this_thread::sleep_for(time);
  *pcm = reinterpret_cast<snd_pcm_t*>(new Pcm);
  lock.lock();
  ++self.openPcms_;
  return 0;
}

int StuckAlsa::Close(snd_pcm_t* pcm) {
  StuckAlsa& self = Instance();
  std::unique_lock lock(self.mutex_);
  const auto time = self.closeTime_;
  lock.unlock();
  std::this_thread::sleep_for(time);
  // The descriptor and the Pcm go before the count falls, so they are gone once WaitUntilAllClosed
  // returns true.
  close(Of(pcm).neverReady);
  delete &Of(pcm);
  lock.lock();
  --self.openPcms_;
  self.changed_.notify_all();
  return 0;
}

int StuckAlsa::Drop(snd_pcm_t*) {
  StuckAlsa& self = Instance();
  std::unique_lock lock(self.mutex_);
  if (!self.holdDrops_) return 0;
  // Drops are numbered from 1 as they arrive. With three waiting, one ReleaseOneDrop raises
  // dropsLetGo_ to 1 and only the first goes on.
  const int number = ++self.dropsHeld_;
  self.changed_.notify_all();
  self.changed_.wait(lock, [&] { return !self.holdDrops_ || self.dropsLetGo_ >= number; });
  return 0;
}

void StuckAlsa::SetOpenTime(std::chrono::milliseconds time) {
  std::lock_guard lock(mutex_);
  openTime_ = time;
}

void StuckAlsa::SetCloseTime(std::chrono::milliseconds time) {
  std::lock_guard lock(mutex_);
  closeTime_ = time;
}

// Numbering starts afresh, so drops held earlier should have returned before this is called.
void StuckAlsa::HoldDrops() {
  std::lock_guard lock(mutex_);
  holdDrops_ = true;
  dropsHeld_ = 0;
  dropsLetGo_ = 0;
}

// Counts arrivals since HoldDrops; letting a drop go does not lower it.
bool StuckAlsa::WaitForHeldDrops(int count, std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [&] { return dropsHeld_ >= count; });
}

// A release made before any drop arrives is kept, and the next drop passes without waiting. All
// waiters are woken, as each checks its own number.
void StuckAlsa::ReleaseOneDrop() {
  std::lock_guard lock(mutex_);
  ++dropsLetGo_;
  changed_.notify_all();
}

void StuckAlsa::ReleaseDrops() {
  std::lock_guard lock(mutex_);
  holdDrops_ = false;
  changed_.notify_all();
}

bool StuckAlsa::WaitUntilAllClosed(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [&] { return openPcms_ == 0; });
}

}  // namespace corvane::test
