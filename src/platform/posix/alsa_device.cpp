// A WaveDevice on an ALSA PCM. One worker thread per device owns the PCM: the
// caller's calls leave requests for it and wake it through an eventfd; it
// feeds the block a period at a time, sleeps in poll between periods and
// reports the block done once the PCM has played it out. Being the PCM's
// owner, it also measures, when asked, how much of the block was heard.
#include "platform/posix/alsa_device.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace corvane::platform {
namespace {

using Clock = std::chrono::steady_clock;

// The PCM's buffer; ALSA makes the periods a quarter of it. Long enough to
// ride out a busy machine, short enough that Pause and Stop are heard at once.
constexpr unsigned kBufferMicroseconds = 200'000;
// A delay that stops shrinking this long without an underrun is taken as
// played out: some plugins never report the last few frames as played.
constexpr auto kStalledDelayLimit = std::chrono::seconds(1);
constexpr int kShortestDrainWaitMs = 10;

// The PCM and the eventfd are owned from the moment they exist, so a device
// whose construction throws (no memory, no thread) still lets go of both.
struct PcmCloser {
  const AlsaLibrary* alsa;
  void operator()(snd_pcm_t* pcm) const {
    const QuietAlsaMessages quiet(*alsa);
    alsa->snd_pcm_close(pcm);
  }
};
using OwnedPcm = std::unique_ptr<snd_pcm_t, PcmCloser>;

class OwnedFd {
 public:
  explicit OwnedFd(int fd) : fd_(fd) {}
  ~OwnedFd() {
    if (fd_ >= 0) close(fd_);
  }
  OwnedFd(OwnedFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  OwnedFd& operator=(OwnedFd&&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

struct PcmSetup {
  unsigned frameBytes = 0;
  unsigned rate = 0;
  snd_pcm_uframes_t periodFrames = 0;
  bool canPause = false;
  std::uint8_t silence = 0;  // the byte that fills a silent frame
};

// The PCM for exactly `format`, or why not (and `pcm` stays empty). The PCM
// is opened before the format is judged: without one, there is no device,
// whatever the format.
MMRESULT OpenPcm(const AlsaLibrary& alsa, const WAVEFORMATEX& format, OwnedPcm& pcm,
                 PcmSetup& setup) {
  snd_pcm_t* handle = nullptr;
  if (alsa.snd_pcm_open(&handle, "default", kPcmStreamPlayback, kPcmNonBlock) < 0) {
    return MMSYSERR_BADDEVICEID;
  }
  OwnedPcm opened(handle, PcmCloser{&alsa});
  const unsigned bits = format.wBitsPerSample;
  if ((bits != 8 && bits != 16) || format.nBlockAlign != format.nChannels * bits / 8) {
    return WAVERR_BADFORMAT;
  }
  snd_pcm_uframes_t bufferFrames = 0;
  snd_pcm_hw_params_t* params = nullptr;
  // No resampling in ALSA: a rate the PCM cannot take exactly is refused.
  bool usable = alsa.snd_pcm_set_params(opened.get(), bits == 8 ? kPcmFormatU8 : kPcmFormatS16Le,
                                        kPcmAccessRwInterleaved, format.nChannels,
                                        format.nSamplesPerSec, 0, kBufferMicroseconds) == 0 &&
                alsa.snd_pcm_get_params(opened.get(), &bufferFrames, &setup.periodFrames) == 0 &&
                setup.periodFrames > 0 && alsa.snd_pcm_hw_params_malloc(&params) == 0;
  if (usable) {
    usable = alsa.snd_pcm_hw_params_current(opened.get(), params) == 0;
    setup.canPause = usable && alsa.snd_pcm_hw_params_can_pause(params) == 1;
    alsa.snd_pcm_hw_params_free(params);
  }
  if (!usable) return WAVERR_BADFORMAT;
  setup.frameBytes = format.nBlockAlign;
  setup.rate = format.nSamplesPerSec;
  setup.silence = bits == 8 ? 0x80 : 0x00;
  pcm = std::move(opened);
  return MMSYSERR_NOERROR;
}

// The block the worker is playing: its own frames, then silence up to the
// end of a period, so the device plays every frame of the last one.
struct Job {
  WAVEHDR* block = nullptr;
  const std::uint8_t* data = nullptr;
  snd_pcm_uframes_t blockFrames = 0;
  snd_pcm_uframes_t totalFrames = 0;
  snd_pcm_uframes_t written = 0;
  bool draining = false;  // everything written; waiting for the PCM to play it
  snd_pcm_sframes_t lastDelay = 0;
  Clock::time_point delaySince{};
  snd_pcm_uframes_t heard = 0;  // of the block's own frames; never goes back
};

class AlsaDevice final : public WaveDevice {
 public:
  AlsaDevice(const AlsaLibrary& alsa, OwnedPcm pcm, const PcmSetup& setup, OwnedFd wakeFd,
             BlockDone done)
      : alsa_(alsa), ownedPcm_(std::move(pcm)), ownedWakeFd_(std::move(wakeFd)),
        pcm_(ownedPcm_.get()), wakeFd_(ownedWakeFd_.get()), setup_(setup), done_(std::move(done)),
        silence_(setup.periodFrames * setup.frameBytes, setup.silence),
        worker_([this] { Run(); }) {}

  ~AlsaDevice() override { Shutdown(); }

  MMRESULT Write(WAVEHDR& block) override {
    std::lock_guard lock(mutex_);
    if (vanished_) return MMSYSERR_NODRIVER;
    if (queued_ != nullptr) return WAVERR_STILLPLAYING;  // one block at a time
    queued_ = &block;
    fresh_ = true;
    Wake();
    return MMSYSERR_NOERROR;
  }

  MMRESULT Pause() override { return SetPaused(true); }
  MMRESULT Restart() override { return SetPaused(false); }

  // Asks the worker, which owns the PCM, to measure it now.
  MMRESULT Position(std::uint64_t& bytes) override {
    std::unique_lock lock(mutex_);
    if (vanished_) return MMSYSERR_NODRIVER;
    AskAndWait(lock);
    bytes = heardBytes_;
    return MMSYSERR_NOERROR;
  }

  MMRESULT Reset() override {
    WAVEHDR* dropped = nullptr;
    {
      std::unique_lock lock(mutex_);
      if (vanished_) return MMSYSERR_NODRIVER;
      // Taking the block here decides who reports it: the worker reports
      // only a block still queued when it finishes.
      std::swap(dropped, queued_);
      fresh_ = false;
      resetWanted_ = true;
      paused_ = false;
      AskAndWait(lock);
    }
    if (dropped != nullptr) done_(*dropped);  // on the caller's thread, as Windows does
    return MMSYSERR_NOERROR;
  }

  MMRESULT Close() override {
    {
      std::lock_guard lock(mutex_);
      // Windows refuses to close while a block is queued.
      if (queued_ != nullptr) return WAVERR_STILLPLAYING;
    }
    Shutdown();
    return MMSYSERR_NOERROR;
  }

 private:
  // What the caller asked for since the worker last looked.
  struct Requests {
    WAVEHDR* block = nullptr;  // newly written
    bool reset = false;
    bool paused = false;
    bool quit = false;
    std::uint64_t ticket = 0;
  };

  MMRESULT SetPaused(bool paused) {
    std::unique_lock lock(mutex_);
    if (vanished_) return MMSYSERR_NODRIVER;
    paused_ = paused;
    AskAndWait(lock);
    return MMSYSERR_NOERROR;
  }

  void Wake() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t ignored = write(wakeFd_, &one, sizeof one);
  }

  // Wakes the worker and waits until it has acted on everything asked so far.
  void AskAndWait(std::unique_lock<std::mutex>& lock) {
    const std::uint64_t ticket = ++asked_;
    Wake();
    answered_.wait(lock, [&] { return answeredTicket_ >= ticket; });
  }

  void Shutdown() {
    if (!worker_.joinable()) return;
    {
      std::lock_guard lock(mutex_);
      quit_ = true;
      Wake();
    }
    worker_.join();
  }

  Requests TakeRequests() {
    std::uint64_t count;
    [[maybe_unused]] const ssize_t ignored = read(wakeFd_, &count, sizeof count);
    std::lock_guard lock(mutex_);
    Requests requests;
    if (fresh_) requests.block = queued_;
    fresh_ = false;
    requests.reset = std::exchange(resetWanted_, false);
    requests.paused = paused_;
    requests.quit = quit_;
    requests.ticket = asked_;
    return requests;
  }

  void Answer(std::uint64_t ticket, std::uint64_t heardBytes) {
    {
      std::lock_guard lock(mutex_);
      answeredTicket_ = ticket;
      heardBytes_ = heardBytes;
    }
    answered_.notify_all();
  }

  void Run() {
    const QuietAlsaMessages quiet(alsa_);
    Job job;
    bool paused = false;
    for (;;) {
      const Requests requests = TakeRequests();
      if (requests.quit) return;
      if (requests.reset) {
        DropQueuedAudio();
        job = {};
        paused = false;
        finishedBytes_ = 0;
      }
      if (requests.block != nullptr) job = Begin(*requests.block);
      if (requests.paused != paused) {
        paused = requests.paused;
        ApplyPause(paused);
        job.lastDelay = -1;  // a pause is no stall: measure afresh
      }
      Measure(job);
      Answer(requests.ticket, finishedBytes_ + std::uint64_t{job.heard} * setup_.frameBytes);

      if (job.block == nullptr || paused || broken_) {
        WaitForRequest(-1);
      } else if (!job.draining) {
        Feed(job);
      } else {
        WaitForPlayOut(job);
      }
    }
  }

  Job Begin(WAVEHDR& block) const {
    Job job;
    job.block = &block;
    job.data = reinterpret_cast<const std::uint8_t*>(block.lpData);
    job.blockFrames = block.dwBufferLength / setup_.frameBytes;
    const snd_pcm_uframes_t periods =
        (job.blockFrames + setup_.periodFrames - 1) / setup_.periodFrames;
    job.totalFrames = periods * setup_.periodFrames;
    return job;
  }

  void DropQueuedAudio() {
    if (broken_) return;
    alsa_.snd_pcm_drop(pcm_);
    hardwarePaused_ = false;
    if (alsa_.snd_pcm_prepare(pcm_) < 0) Vanish(nullptr);
  }

  // Pauses the PCM where it can pause; elsewhere the worker merely stops
  // feeding it, and what is buffered plays on.
  void ApplyPause(bool paused) {
    if (broken_) return;
    if (paused) {
      hardwarePaused_ = setup_.canPause && alsa_.snd_pcm_state(pcm_) == kPcmStateRunning &&
                        alsa_.snd_pcm_pause(pcm_, 1) == 0;
    } else if (std::exchange(hardwarePaused_, false) && alsa_.snd_pcm_pause(pcm_, 0) < 0) {
      alsa_.snd_pcm_prepare(pcm_);  // what was buffered is lost; feeding goes on
    }
  }

  // Sleeps until the PCM has room or a request comes, then writes what fits.
  void Feed(Job& job) {
    const int count = alsa_.snd_pcm_poll_descriptors_count(pcm_);
    if (count <= 0) return Vanish(&job);
    std::vector<pollfd> fds(static_cast<std::size_t>(count) + 1);
    if (alsa_.snd_pcm_poll_descriptors(pcm_, fds.data(), static_cast<unsigned>(count)) != count) {
      return Vanish(&job);
    }
    fds.back() = {wakeFd_, POLLIN, 0};
    if (poll(fds.data(), fds.size(), -1) < 0) return;  // interrupted: look again
    unsigned short events = 0;
    if (alsa_.snd_pcm_poll_descriptors_revents(pcm_, fds.data(), static_cast<unsigned>(count),
                                               &events) < 0) {
      return Vanish(&job);
    }
    if ((events & (POLLOUT | POLLERR)) == 0) return;

    while (job.written < job.totalFrames) {
      const bool own = job.written < job.blockFrames;
      const void* from = own ? job.data + job.written * setup_.frameBytes : silence_.data();
      const snd_pcm_uframes_t frames =
          own ? job.blockFrames - job.written
              : std::min(job.totalFrames - job.written, setup_.periodFrames);
      const snd_pcm_sframes_t result = alsa_.snd_pcm_writei(pcm_, from, frames);
      if (result == -EAGAIN) return;
      if (result < 0) {
        // An underrun or a suspend; anything else means the device is gone.
        if (alsa_.snd_pcm_recover(pcm_, static_cast<int>(result), 1) < 0) return Vanish(&job);
        continue;
      }
      job.written += static_cast<snd_pcm_uframes_t>(result);
    }
    // A block shorter than the buffer never reached the start threshold.
    if (alsa_.snd_pcm_state(pcm_) == kPcmStatePrepared && job.totalFrames > 0) {
      alsa_.snd_pcm_start(pcm_);
    }
    job.draining = true;
    job.lastDelay = -1;
  }

  // Everything is written: sleeps about as long as the PCM says it still has
  // to play, and finishes the block once it has run dry.
  void WaitForPlayOut(Job& job) {
    snd_pcm_sframes_t delay = 0;
    const int state = alsa_.snd_pcm_state(pcm_);
    const int result = state == kPcmStateXrun ? -EPIPE : alsa_.snd_pcm_delay(pcm_, &delay);
    if (result == -ESTRPIPE) {
      if (alsa_.snd_pcm_recover(pcm_, result, 1) < 0) Vanish(&job);
      return;
    }
    if (result < 0 && result != -EPIPE) return Vanish(&job);
    const auto now = Clock::now();
    if (result == 0 && delay > 0 && (job.lastDelay < 0 || delay < job.lastDelay)) {
      job.lastDelay = delay;
      job.delaySince = now;
    }
    const bool playedOut = result == -EPIPE || delay <= 0 || job.totalFrames == 0 ||
                           now - job.delaySince >= kStalledDelayLimit;
    if (playedOut) return Finish(job);
    const auto waitMs = static_cast<int>(delay * 1000 / setup_.rate) + 1;
    WaitForRequest(std::max(waitMs, kShortestDrainWaitMs));
  }

  // What has been heard of the block: what was written less what the PCM
  // still holds. A PCM that cannot say keeps the last measure.
  void Measure(Job& job) {
    if (job.block == nullptr || broken_) return;
    snd_pcm_uframes_t held = 0;
    const int state = alsa_.snd_pcm_state(pcm_);
    if (state == kPcmStatePrepared) {
      held = job.written;  // not started yet
    } else if (state != kPcmStateXrun) {  // an underrun played everything written
      snd_pcm_sframes_t delay = 0;
      if (alsa_.snd_pcm_delay(pcm_, &delay) < 0) return;
      held = std::min(static_cast<snd_pcm_uframes_t>(std::max<snd_pcm_sframes_t>(delay, 0)), job.written);
    }
    job.heard = std::max(job.heard, std::min(job.written - held, job.blockFrames));
  }

  void WaitForRequest(int timeoutMs) {
    pollfd fd{wakeFd_, POLLIN, 0};
    poll(&fd, 1, timeoutMs);
  }

  // The PCM is ready for the next block; the block goes back unless a reset
  // took it first.
  void Finish(Job& job) {
    alsa_.snd_pcm_drop(pcm_);
    alsa_.snd_pcm_prepare(pcm_);
    finishedBytes_ += std::uint64_t{job.blockFrames} * setup_.frameBytes;
    Report(job, false);
  }

  // The device is gone (unplugged, its server stopped): the block ends now
  // and every later call fails.
  void Vanish(Job* job) {
    broken_ = true;
    if (job != nullptr) {
      Report(*job, true);
    } else {
      std::lock_guard lock(mutex_);
      vanished_ = true;
    }
  }

  void Report(Job& job, bool vanished) {
    WAVEHDR* block = nullptr;
    {
      std::lock_guard lock(mutex_);
      if (vanished) vanished_ = true;
      if (queued_ == job.block && !fresh_) std::swap(block, queued_);
    }
    job = {};
    if (block != nullptr) done_(*block);
  }

  const AlsaLibrary& alsa_;
  const OwnedPcm ownedPcm_;  // closed once the worker has gone
  const OwnedFd ownedWakeFd_;
  snd_pcm_t* const pcm_;
  const int wakeFd_;
  const PcmSetup setup_;
  const BlockDone done_;
  const std::vector<std::uint8_t> silence_;  // one period of it

  // The worker's own.
  bool broken_ = false;
  bool hardwarePaused_ = false;
  std::uint64_t finishedBytes_ = 0;  // of the blocks played out since the open or the last reset

  std::mutex mutex_;
  std::condition_variable answered_;
  WAVEHDR* queued_ = nullptr;  // accepted and not yet reported done
  bool fresh_ = false;         // queued_ not yet taken up by the worker
  bool resetWanted_ = false;
  bool paused_ = false;
  bool quit_ = false;
  bool vanished_ = false;
  std::uint64_t heardBytes_ = 0;  // as the worker last measured
  std::uint64_t asked_ = 0;
  std::uint64_t answeredTicket_ = 0;

  std::thread worker_;  // last: it starts running once everything above is set
};

}  // namespace

MMRESULT OpenAlsaDevice(const AlsaLibrary* alsa, const OpenRequest& request, BlockDone done,
                        std::unique_ptr<WaveDevice>& device) {
  if (alsa == nullptr) return MMSYSERR_NODRIVER;
  if (request.deviceId != WAVE_MAPPER && request.deviceId != 0) return MMSYSERR_BADDEVICEID;
  const QuietAlsaMessages quiet(*alsa);
  OwnedPcm pcm;
  PcmSetup setup;
  if (const MMRESULT result = OpenPcm(*alsa, request.format, pcm, setup)) return result;
  OwnedFd wakeFd(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
  if (wakeFd.get() < 0) return MMSYSERR_NOMEM;
  device = std::make_unique<AlsaDevice>(*alsa, std::move(pcm), setup, std::move(wakeFd), std::move(done));
  return MMSYSERR_NOERROR;
}

}  // namespace corvane::platform
