// A WaveDevice on an ALSA PCM. One worker thread per device opens the PCM
// and owns it to the end: the caller's calls leave requests for it and wake
// it through an eventfd; it feeds the block a period at a time, sleeps in
// poll between periods, drains the PCM once the block is written and reports
// the block done once the output has played it.
//
// Any ALSA call may wait on a sound server, and a server can freeze. So the
// caller never waits on the worker for longer than a short bound: a worker
// that does not answer is left behind. Everything it touches after that is
// its own (its state is shared with it, the block's frames are copied out
// under the lock while the block is still queued), and it reports nothing
// more; it closes the PCM and ends whenever the server lets it.
#include "platform/posix/alsa_device.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "platform/audio_output.h"

namespace corvane::platform {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The PCM's buffer; ALSA makes the periods a quarter of it. Long enough to
// ride out a busy machine, short enough that Pause and Stop are heard at once.
constexpr unsigned kBufferMicroseconds = 200'000;
// The silence that leads every block: a sound server's sink that wakes for
// a new stream loses the stream's first 15 to 50 ms at its monitor (less on
// an idle machine, more on a busy one), as the listener hears it; aplay loses
// them of the sound itself. Led by this, the sound is heard from its start.
constexpr unsigned kLeadMicroseconds = 50'000;
// A healthy server answers an open in milliseconds; one that has not
// answered in this long counts as no device at all.
constexpr auto kOpenLimit = 2s;
// How often the end of a block is looked for, once it is all written: it
// is heard this much late at most.
constexpr auto kEndLook = 5ms;
// How soon an open's wait ends once the opens are given up.
constexpr auto kGiveUpSlice = 10ms;
// How long a call waits for the worker to act on it (measure, drop); a
// worker busy longer is stuck on its server, and later calls do not wait.
constexpr auto kAnswerLimit = 200ms;
// How long a close waits for the worker to drop and close the PCM.
constexpr auto kCloseLimit = 300ms;

std::atomic<bool> openWaitsGivenUp{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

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
  snd_pcm_uframes_t bufferFrames = 0;
  snd_pcm_uframes_t periodFrames = 0;
  bool canPause = false;
  std::uint8_t silence = 0;  // the byte that fills a silent frame
};

// The ALSA sample format for a PCM width, or -1: 24-bit WAVE samples are
// packed in three bytes.
int SampleFormat(unsigned bits) {
  switch (bits) {
    case 8: return kPcmFormatU8;
    case 16: return kPcmFormatS16Le;
    case 24: return kPcmFormatS24Packed3Le;
    case 32: return kPcmFormatS32Le;
    default: return -1;
  }
}

// The PCM for exactly `format`, or why not (and `pcm` stays empty). The PCM
// is opened before the format is judged: without one, there is no device,
// whatever the format.
MMRESULT OpenPcm(const AlsaLibrary& alsa, const WAVEFORMATEX& format, OwnedPcm& pcm,
                 PcmSetup& setup) {
  snd_pcm_t* handle = nullptr;
  if (alsa.snd_pcm_open(&handle, kAlsaPcmName, kPcmStreamPlayback, kPcmNonBlock) < 0) {
    return MMSYSERR_BADDEVICEID;
  }
  OwnedPcm opened(handle, PcmCloser{&alsa});
  const unsigned bits = format.wBitsPerSample;
  const int sampleFormat = SampleFormat(bits);
  if (sampleFormat < 0 || format.nBlockAlign != format.nChannels * bits / 8) {
    return WAVERR_BADFORMAT;
  }
  snd_pcm_hw_params_t* params = nullptr;
  // No resampling in ALSA: a rate the PCM cannot take exactly is refused.
  bool usable = alsa.snd_pcm_set_params(opened.get(), sampleFormat, kPcmAccessRwInterleaved,
                                        format.nChannels, format.nSamplesPerSec, 0,
                                        kBufferMicroseconds) == 0 &&
                alsa.snd_pcm_get_params(opened.get(), &setup.bufferFrames, &setup.periodFrames) == 0 &&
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

// The block the worker is playing: a lead of silence, its own frames, then
// silence up to the end of a period, at least half a period of it, as aplay
// pads its last one, so that whatever a server loses as a stream starts or
// ends falls on silence (a block of whole periods, as a 0.2-s sound is,
// would end on sound). `block` names it and is never read by the worker:
// its frames are copied out under the lock (Stage).
struct Job {
  WAVEHDR* block = nullptr;
  snd_pcm_uframes_t frames = 0;
  snd_pcm_uframes_t lead = 0;  // frames of silence before them
  snd_pcm_uframes_t totalFrames = 0;
  snd_pcm_uframes_t written = 0;
  snd_pcm_uframes_t heard = 0;  // never goes back
};

// What the worker and the device share; it lives as long as either holds it.
class PcmWorker {
 public:
  PcmWorker(const AlsaLibrary& alsa, OwnedFd wakeFd, BlockDone done)
      : alsa_(alsa), ownedWakeFd_(std::move(wakeFd)), wakeFd_(ownedWakeFd_.get()),
        done_(std::move(done)) {}

  // The worker thread: opens the PCM, plays what it is given, and closes the
  // PCM when told to quit or when left behind.
  void Run(const WAVEFORMATEX& format) {
    const QuietAlsaMessages quiet(alsa_);
    OwnedPcm pcm;
    const MMRESULT result = OpenAndSetUp(format, pcm);
    bool tooLate = false;
    {
      std::lock_guard lock(mutex_);
      openResult_ = result;
      opened_ = true;
      changed_.notify_all();
      tooLate = abandoned_;
    }
    // Opened too late: nobody wants it now. Closed without the lock, as a
    // close can wait on the server and the owner's Quit needs the lock.
    if (tooLate) pcm.reset();
    if (pcm) {
      // A block still playing is cut; a drained PCM has nothing to drop.
      if (Play() && !broken_) alsa_.snd_pcm_drop(pcm_);
      pcm.reset();
    }
    std::lock_guard lock(mutex_);
    exited_ = true;
    changed_.notify_all();
  }

  // True with the open's result once the worker has it; false when it has
  // not answered in time, or the opens were given up, and the worker is
  // left to close what it opens.
  bool WaitForOpen(MMRESULT& result) {
    std::unique_lock lock(mutex_);
    const auto deadline = Clock::now() + kOpenLimit;
    // A signal handler cannot notify a condition variable, so the wait looks
    // at the flag it sets every slice.
    while (!opened_ && !openWaitsGivenUp.load()) {
      const auto now = Clock::now();
      if (now >= deadline) break;
      changed_.wait_for(lock, std::min<Clock::duration>(kGiveUpSlice, deadline - now));
    }
    if (!opened_) {
      abandoned_ = true;
      return false;
    }
    result = openResult_;
    return true;
  }

  MMRESULT Write(WAVEHDR& block) {
    std::lock_guard lock(mutex_);
    if (vanished_) return MMSYSERR_NODRIVER;
    if (queued_ != nullptr) return WAVERR_STILLPLAYING;  // one block at a time
    queued_ = &block;
    fresh_ = true;
    Wake();
    return MMSYSERR_NOERROR;
  }

  MMRESULT SetPaused(bool paused) {
    std::lock_guard lock(mutex_);
    if (vanished_) return MMSYSERR_NODRIVER;
    paused_ = paused;
    Wake();
    return MMSYSERR_NOERROR;
  }

  MMRESULT Position(std::uint64_t& bytes) {
    std::unique_lock lock(mutex_);
    if (vanished_) return MMSYSERR_NODRIVER;
    if (drainingSince_ && queued_ != nullptr && !fresh_) {
      // The worker waits in the drain and cannot measure: the output plays
      // on in real time from where the last measure stood.
      const auto elapsed = std::chrono::duration<double>(Clock::now() - *drainingSince_).count();
      const auto played = static_cast<std::uint64_t>(elapsed * setup_.rate) * setup_.frameBytes;
      bytes = std::min(drainFrom_ + played, drainTo_);
      return MMSYSERR_NOERROR;
    }
    AskAndWait(lock);
    bytes = heardBytes_;
    return MMSYSERR_NOERROR;
  }

  // Takes the block back at once and waits, within the bound, for the worker
  // to drop what the PCM holds.
  MMRESULT Reset() {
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
      heardBytes_ = 0;
      AskAndWait(lock);
    }
    if (dropped != nullptr) done_(*dropped);  // on the caller's thread, as Windows does
    return MMSYSERR_NOERROR;
  }

  bool Queued() {
    std::lock_guard lock(mutex_);
    return queued_ != nullptr;
  }

  // Tells the worker to quit and report nothing more; true once it has
  // ended, false when it is left behind on its server.
  bool Quit() {
    // A notice in progress ends before the owner is told the device is
    // closed. The report lock comes first, as in Report.
    std::unique_lock report(reportMutex_);
    std::unique_lock lock(mutex_);
    report.unlock();
    abandoned_ = true;
    quit_ = true;
    Wake();
    const auto limit = Stuck() || !opened_ ? 0ms : kCloseLimit;
    return changed_.wait_for(lock, limit, [this] { return exited_; });
  }

 private:
  // Everything the worker needs besides the PCM is allocated here, once, so
  // that it allocates nothing while it plays.
  MMRESULT OpenAndSetUp(const WAVEFORMATEX& format, OwnedPcm& pcm) {
    try {
      if (const MMRESULT result = OpenPcm(alsa_, format, pcm, setup_)) return result;
      const int count = alsa_.snd_pcm_poll_descriptors_count(pcm.get());
      if (count <= 0) {
        pcm.reset();
        return MMSYSERR_ERROR;
      }
      fds_.resize(static_cast<std::size_t>(count) + 1);
      staging_.resize(setup_.periodFrames * setup_.frameBytes);
      pcm_ = pcm.get();
      return MMSYSERR_NOERROR;
    } catch (const std::bad_alloc&) {
      pcm.reset();
      return MMSYSERR_NOMEM;
    }
  }

  // What the caller asked for since the worker last looked.
  struct Requests {
    WAVEHDR* block = nullptr;  // newly written; only named, never read
    DWORD blockBytes = 0;      // its length, read while the owner could not free it
    bool reset = false;
    bool paused = false;
    bool quit = false;
    std::uint64_t ticket = 0;
  };

  void Wake() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t ignored = write(wakeFd_, &one, sizeof one);
  }

  // An earlier request is still unanswered.
  bool Stuck() const { return answeredTicket_ < asked_; }

  // Wakes the worker and waits, within the bound, until it has acted on
  // everything asked so far. A worker already stuck is not waited for again.
  void AskAndWait(std::unique_lock<std::mutex>& lock) {
    const bool stuck = Stuck();
    const std::uint64_t ticket = ++asked_;
    Wake();
    if (!stuck) changed_.wait_for(lock, kAnswerLimit, [&] { return answeredTicket_ >= ticket; });
  }

  Requests TakeRequests() {
    std::uint64_t count;
    [[maybe_unused]] const ssize_t ignored = read(wakeFd_, &count, sizeof count);
    std::lock_guard lock(mutex_);
    Requests requests;
    if (fresh_) {
      requests.block = queued_;
      requests.blockBytes = queued_->dwBufferLength;
    }
    fresh_ = false;
    requests.reset = std::exchange(resetWanted_, false);
    requests.paused = paused_;
    requests.quit = quit_;
    requests.ticket = asked_;
    return requests;
  }

  void Answer(std::uint64_t ticket, std::uint64_t heardBytes) {
    std::lock_guard lock(mutex_);
    answeredTicket_ = ticket;
    if (!resetWanted_) heardBytes_ = heardBytes;  // a newer reset has zeroed it
    changed_.notify_all();
  }

  // Plays blocks until told to quit; true when one was still playing then.
  bool Play() {
    Job job;
    bool paused = false;
    for (;;) {
      const Requests requests = TakeRequests();
      if (requests.quit) return job.block != nullptr;
      if (requests.reset) {
        DropQueuedAudio();
        job = {};
        paused = false;
        finishedBytes_ = 0;
      }
      if (requests.block != nullptr) job = Begin(requests);
      if (requests.paused != paused) {
        paused = requests.paused;
        ApplyPause(paused);
      }
      Measure(job);
      Answer(requests.ticket, finishedBytes_ + std::uint64_t{job.heard} * setup_.frameBytes);

      if (job.block == nullptr || paused || broken_) {
        WaitForRequest();
      } else if (job.written < job.totalFrames) {
        Feed(job);
      } else {
        Drain(job);
      }
    }
  }

  // From the requests alone: a reset may have handed the block back since
  // they were taken, and the owner freed it.
  Job Begin(const Requests& requests) const {
    Job job;
    job.block = requests.block;
    job.frames = requests.blockBytes / setup_.frameBytes;
    job.lead = job.frames > 0 ? snd_pcm_uframes_t{setup_.rate} * kLeadMicroseconds / 1'000'000 : 0;
    const snd_pcm_uframes_t sound = job.lead + job.frames;
    const snd_pcm_uframes_t periods = (sound + setup_.periodFrames / 2 + setup_.periodFrames - 1) / setup_.periodFrames;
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

  // Copies the next frames of the job, at most a period, into the worker's
  // own buffer; none once a reset or a close has taken the block back,
  // since its memory is then the owner's again.
  snd_pcm_uframes_t Stage(const Job& job) {
    std::lock_guard lock(mutex_);
    if (queued_ != job.block || fresh_ || abandoned_) return 0;
    const snd_pcm_uframes_t frames = std::min(job.totalFrames - job.written, setup_.periodFrames);
    // This piece: silence of the lead, then the block's own frames, then silence.
    const snd_pcm_uframes_t lead = job.written < job.lead ? std::min(job.lead - job.written, frames) : 0;
    const bool pastLead = job.written + lead >= job.lead;
    const snd_pcm_uframes_t from = pastLead ? job.written + lead - job.lead : 0;  // the block's frame that comes next
    const snd_pcm_uframes_t own = pastLead && from < job.frames ? std::min(job.frames - from, frames - lead) : 0;
    std::uint8_t* const staged = staging_.data();
    const unsigned frameBytes = setup_.frameBytes;
    std::memset(staged, setup_.silence, lead * frameBytes);
    if (own > 0) std::memcpy(staged + lead * frameBytes, job.block->lpData + from * frameBytes, own * frameBytes);
    std::memset(staged + (lead + own) * frameBytes, setup_.silence, (frames - lead - own) * frameBytes);
    return frames;
  }

  // Sleeps until the PCM has room or a request comes, then writes what fits.
  void Feed(Job& job) {
    const auto count = static_cast<unsigned>(fds_.size() - 1);
    if (alsa_.snd_pcm_poll_descriptors(pcm_, fds_.data(), count) != static_cast<int>(count)) {
      return Vanish(&job);
    }
    fds_.back() = {wakeFd_, POLLIN, 0};
    if (poll(fds_.data(), fds_.size(), -1) < 0) return;  // interrupted: look again
    unsigned short events = 0;
    if (alsa_.snd_pcm_poll_descriptors_revents(pcm_, fds_.data(), count, &events) < 0) {
      return Vanish(&job);
    }
    if ((events & (POLLOUT | POLLERR)) == 0) return;

    while (job.written < job.totalFrames) {
      const snd_pcm_uframes_t frames = Stage(job);
      if (frames == 0) return;  // taken back: the requests say what comes next
      const snd_pcm_sframes_t result = alsa_.snd_pcm_writei(pcm_, staging_.data(), frames);
      if (result == -EAGAIN) return;
      if (result < 0) {
        // An underrun or a suspend; anything else means the device is gone.
        if (alsa_.snd_pcm_recover(pcm_, static_cast<int>(result), 1) < 0) return Vanish(&job);
        continue;
      }
      job.written += static_cast<snd_pcm_uframes_t>(result);
    }
  }

  // Everything is written: waits until the output has played it all, then
  // readies the PCM for the next block. Dropping here would throw away what
  // a sound server still holds. The drain blocks, in the plugins of sound
  // servers even on a non-blocking PCM, and a stop cannot cut it; so the
  // worker first waits where it hears requests, until the block's own
  // frames are heard, and drains only the silence that pads the last
  // period. The position is estimated from the clock during the drain; a
  // server that never finishes leaves it standing, which the player takes
  // as a stall.
  void Drain(Job& job) {
    if (job.frames == 0) return Finish(job);
    // A block shorter than the start threshold never started by itself.
    if (alsa_.snd_pcm_state(pcm_) == kPcmStatePrepared && alsa_.snd_pcm_start(pcm_) < 0) {
      return Vanish(&job);
    }
    if (job.heard < job.frames) return WaitForRequest(kEndLook);
    {
      std::lock_guard lock(mutex_);
      if (queued_ != job.block || fresh_ || resetWanted_ || quit_) return;
      drainFrom_ = heardBytes_;
      drainTo_ = finishedBytes_ + std::uint64_t{job.frames} * setup_.frameBytes;
      drainingSince_ = Clock::now();
    }
    alsa_.snd_pcm_nonblock(pcm_, 0);
    alsa_.snd_pcm_drain(pcm_);
    alsa_.snd_pcm_nonblock(pcm_, 1);
    {
      std::lock_guard lock(mutex_);
      drainingSince_.reset();
    }
    // After a drain the PCM is set up but not prepared; a gone server
    // refuses to prepare it again.
    if (alsa_.snd_pcm_prepare(pcm_) < 0) return Vanish(&job);
    Finish(job);
  }

  void Finish(Job& job) {
    finishedBytes_ += std::uint64_t{job.frames} * setup_.frameBytes;
    Report(job, false);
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
      held = static_cast<snd_pcm_uframes_t>(std::max<snd_pcm_sframes_t>(delay, 0));
      // Frames the output has not even taken from the buffer are not heard,
      // whatever its delay says: PulseAudio's clock runs on from the start
      // while a suspended sink wakes.
      const snd_pcm_sframes_t room = alsa_.snd_pcm_avail_update(pcm_);
      if (room >= 0 && static_cast<snd_pcm_uframes_t>(room) < setup_.bufferFrames) {
        held = std::max(held, setup_.bufferFrames - static_cast<snd_pcm_uframes_t>(room));
      }
      held = std::min(held, job.written);
    }
    const snd_pcm_uframes_t played = job.written - held;
    job.heard = std::max(job.heard, std::min(played > job.lead ? played - job.lead : 0, job.frames));
  }

  void WaitForRequest(std::chrono::milliseconds limit = std::chrono::milliseconds(-1)) {
    pollfd fd{wakeFd_, POLLIN, 0};
    poll(&fd, 1, static_cast<int>(limit.count()));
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

  // The block goes back unless a reset took it first; nothing is reported
  // once the device is closed.
  void Report(Job& job, bool vanished) {
    std::lock_guard report(reportMutex_);
    WAVEHDR* block = nullptr;
    {
      std::lock_guard lock(mutex_);
      if (vanished) vanished_ = true;
      if (queued_ == job.block && !fresh_ && !abandoned_) std::swap(block, queued_);
    }
    job = {};
    if (block != nullptr) done_(*block);
  }

  const AlsaLibrary& alsa_;
  const OwnedFd ownedWakeFd_;
  const int wakeFd_;
  const BlockDone done_;

  // The worker's own.
  snd_pcm_t* pcm_ = nullptr;
  PcmSetup setup_;  // written before opened_ is set, read only after
  std::vector<pollfd> fds_;            // the PCM's, then the wake eventfd
  std::vector<std::uint8_t> staging_;  // one period
  bool broken_ = false;
  bool hardwarePaused_ = false;
  std::uint64_t finishedBytes_ = 0;  // of the blocks played out since the open or the last reset

  std::mutex reportMutex_;  // held while a block is reported done
  std::mutex mutex_;
  std::condition_variable changed_;
  bool opened_ = false;
  MMRESULT openResult_ = MMSYSERR_ERROR;
  bool exited_ = false;
  bool abandoned_ = false;     // closed, or its open given up: no more notices
  WAVEHDR* queued_ = nullptr;  // accepted and not yet reported done
  bool fresh_ = false;         // queued_ not yet taken up by the worker
  bool resetWanted_ = false;
  bool paused_ = false;
  bool quit_ = false;
  bool vanished_ = false;
  std::uint64_t heardBytes_ = 0;  // as the worker last measured
  std::optional<Clock::time_point> drainingSince_;  // while the worker waits in a drain
  std::uint64_t drainFrom_ = 0;
  std::uint64_t drainTo_ = 0;
  std::uint64_t asked_ = 0;
  std::uint64_t answeredTicket_ = 0;
};

class AlsaDevice final : public WaveDevice {
 public:
  explicit AlsaDevice(std::shared_ptr<PcmWorker> worker) : worker_(std::move(worker)) {}

  void Start(const WAVEFORMATEX& format) {
    thread_ = std::thread([worker = worker_, format] { worker->Run(format); });
  }

  ~AlsaDevice() override { Shutdown(); }

  MMRESULT Write(WAVEHDR& block) override { return worker_->Write(block); }
  MMRESULT Pause() override { return worker_->SetPaused(true); }
  MMRESULT Restart() override { return worker_->SetPaused(false); }
  MMRESULT Position(std::uint64_t& bytes) override { return worker_->Position(bytes); }
  MMRESULT Reset() override { return worker_->Reset(); }

  MMRESULT Close() override {
    // Windows refuses to close while a block is queued.
    if (worker_->Queued()) return WAVERR_STILLPLAYING;
    Shutdown();
    return MMSYSERR_NOERROR;
  }

 private:
  void Shutdown() {
    if (!thread_.joinable()) return;
    if (worker_->Quit()) {
      thread_.join();
    } else {
      thread_.detach();  // holds its own share of the state
    }
  }

  const std::shared_ptr<PcmWorker> worker_;
  std::thread thread_;
};

}  // namespace

void GiveUpDeviceOpens() { openWaitsGivenUp.store(true); }

MMRESULT OpenAlsaDevice(const AlsaLibrary* alsa, const OpenRequest& request, BlockDone done,
                        std::unique_ptr<WaveDevice>& device) {
  if (alsa == nullptr || openWaitsGivenUp.load()) return MMSYSERR_NODRIVER;
  if (request.deviceId != WAVE_MAPPER && request.deviceId != 0) return MMSYSERR_BADDEVICEID;
  OwnedFd wakeFd(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
  if (wakeFd.get() < 0) return MMSYSERR_NOMEM;
  const auto worker = std::make_shared<PcmWorker>(*alsa, std::move(wakeFd), std::move(done));
  // From here the device owns the worker: a failed open shuts it down too.
  auto opened = std::make_unique<AlsaDevice>(worker);
  MMRESULT result = MMSYSERR_NOERROR;
  opened->Start(request.format);
  if (!worker->WaitForOpen(result)) return MMSYSERR_NODRIVER;  // it closes what it opens later
  if (result != MMSYSERR_NOERROR) return result;
  device = std::move(opened);
  return MMSYSERR_NOERROR;
}

}  // namespace corvane::platform
