/*
 * Simulates wave playback in memory. TestOutput installs an opener that numbers each device, and
 * the device's calls pass through TestOutput::Record, which settles success or failure before the
 * device changes its own state. A written block sits in queued_ until Advance moves it to
 * pending_, from where the notifier thread hands it to done_. Where both mutexes are held,
 * TestOutput's is taken first; devices therefore call into TestOutput with their own mutex free,
 * and done_ runs with neither held.
 */
#include "test_device.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <thread>

namespace corvane::test {

std::string OpName(Op op) {
  switch (op) {
    case Op::Open: return "open";
    case Op::Prepare: return "prepare";
    case Op::Unprepare: return "unprepare";
    case Op::Write: return "write";
    case Op::Pause: return "pause";
    case Op::Restart: return "restart";
    case Op::Position: return "position";
    case Op::Reset: return "reset";
    case Op::Close: return "close";
  }
  return "?";
}

// The opener's caller owns the device; TestOutput keeps a raw pointer that a successful Close
// clears. That Close must come before destruction, since destroying notifier_ unjoined would
// terminate the program.
class TestDevice final : public platform::WaveDevice {
 public:
  TestDevice(TestOutput& output, int index, platform::BlockDone done)
      : output_(output), done_(std::move(done)), index_(index),
        notifier_([this] { DeliverNotices(); }) {}

  MMRESULT Prepare(WAVEHDR& block) override { return Record(Op::Prepare, &block); }
  MMRESULT Unprepare(WAVEHDR& block) override { return Record(Op::Unprepare, &block); }

  MMRESULT Write(WAVEHDR& block) override {
    if (const MMRESULT result = Record(Op::Write, &block)) return result;
    {
      std::lock_guard outputLock(output_.mutex_);
      // Reserve may move written_ when another device opens, so this reference is good only under
      // outputLock.
      auto& bytes = output_.written_[index_];
      bytes.insert(bytes.end(), block.lpData, block.lpData + block.dwBufferLength);
    }
    std::lock_guard lock(mutex_);
    // There is room for one block: a Write while another is queued replaces it, and the replaced
    // one gets no done notice.
    queued_ = &block;
    position_ = 0;
    return MMSYSERR_NOERROR;
  }

  MMRESULT Pause() override { return SetPaused(Op::Pause, true); }
  MMRESULT Restart() override { return SetPaused(Op::Restart, false); }

  MMRESULT Position(std::uint64_t& bytes) override {
    if (const MMRESULT result = Record(Op::Position)) return result;
    std::lock_guard lock(mutex_);
    bytes = heard_;
    return MMSYSERR_NOERROR;
  }

  // Must not be called from done_ on the notifier thread: delivering_ stays true until done_
  // returns, so the wait would never end.
  MMRESULT Reset() override {
    if (const MMRESULT result = Record(Op::Reset)) return result;
    WAVEHDR* dropped = nullptr;
    {
      std::unique_lock lock(mutex_);
      // A block that already finished is handed back by the notifier first.
      changed_.wait(lock, [this] { return pending_.empty() && !delivering_; });
      std::swap(dropped, queued_);
      paused_ = false;
      heard_ = 0;
      tail_ = 0;
    }
    if (dropped != nullptr) done_(*dropped);  // on the caller's thread, as Windows does
    return MMSYSERR_NOERROR;
  }

  MMRESULT Close() override {
    bool busy;
    {
      std::lock_guard lock(mutex_);
      busy = queued_ != nullptr;
    }
    // Windows refuses to close while a block is queued.
    if (busy) return Record(Op::Close, nullptr, WAVERR_STILLPLAYING);
    if (const MMRESULT result = Record(Op::Close)) return result;
    {
      std::lock_guard lock(mutex_);
      // The notifier empties pending_ before it heeds quitting_, so finished blocks still get
      // their notices before the join returns. The join needs mutex_ free, because the notifier
      // takes it on its way out.
      quitting_ = true;
    }
    changed_.notify_all();
    notifier_.join();
    output_.Attach(index_, nullptr);
    return MMSYSERR_NOERROR;
  }

  bool Holds() {
    std::lock_guard lock(mutex_);
    return queued_ != nullptr;
  }

  // With a 100-byte block and 20 bytes reported ahead, a first Advance(85) passes the threshold of
  // 80: heard_ becomes 85, tail_ 15, and the block goes to pending_. Advance(10) then finds
  // nothing queued and takes heard_ to 95 and tail_ to 5.
  void Advance(std::uint64_t bytes) {
    {
      std::lock_guard lock(mutex_);
      if (paused_) return;
      if (queued_ == nullptr) {  // what a block reported done early has still to play
        const std::uint64_t more = std::min(bytes, tail_);
        heard_ += more;
        tail_ -= more;
        return;
      }
      const std::uint64_t from = position_;
      // Saturates instead of wrapping: PlayToEnd passes UINT64_MAX, which added to a position of
      // 10 would give 9.
      position_ = bytes > UINT64_MAX - position_ ? UINT64_MAX : position_ + bytes;
      const std::uint64_t length = queued_->dwBufferLength;
      const std::uint64_t to = std::min<std::uint64_t>(position_, length);
      for (std::uint64_t i = from; i < to; ++i) played_ += static_cast<std::uint8_t>(queued_->lpData[i]);
      heard_ += to - std::min(from, to);
      // Capped at the block's length so that length - ahead cannot wrap. At that cap, or with an
      // empty block, even Advance(0) reports the block done.
      const std::uint64_t ahead = std::min<std::uint64_t>(output_.doneAhead_, length);
      if (position_ < length - ahead) return;
      tail_ = length - to;
      pending_.push_back(queued_);
      queued_ = nullptr;
    }
    changed_.notify_all();
  }

 private:
  // A nonzero forced result is logged and returned as it is, without using up a failure set by
  // Fail.
  MMRESULT Record(Op op, const WAVEHDR* block = nullptr, MMRESULT forced = MMSYSERR_NOERROR) {
    return output_.Record({op, index_, forced, block, {}});
  }

  MMRESULT SetPaused(Op op, bool paused) {
    if (const MMRESULT result = Record(op)) return result;
    std::lock_guard lock(mutex_);
    paused_ = paused;
    return MMSYSERR_NOERROR;
  }

  void DeliverNotices() {
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(lock, [this] { return quitting_ || !pending_.empty(); });
      if (pending_.empty()) return;
      WAVEHDR* block = pending_.front();
      pending_.pop_front();
      // pending_ may already be empty here, so this flag is what tells Reset that a callback is
      // still running.
      delivering_ = true;
      lock.unlock();
      done_(*block);
      lock.lock();
      delivering_ = false;
      changed_.notify_all();
    }
  }

  TestOutput& output_;
  platform::BlockDone done_;
  const int index_;
  std::mutex mutex_;
  std::condition_variable changed_;
  WAVEHDR* queued_ = nullptr;
  std::uint64_t position_ = 0;
  std::uint64_t played_ = 0;  // a sum of the bytes played, so that they are really read
  std::uint64_t heard_ = 0;   // bytes played since the open or the last reset
  std::uint64_t tail_ = 0;    // of a block reported done early, the bytes not yet played
  bool paused_ = false;
  std::deque<WAVEHDR*> pending_;
  bool delivering_ = false;
  bool quitting_ = false;
  std::thread notifier_;  // last: it starts running once everything above is set
};

TestOutput::TestOutput() {
  // Recording a call must not allocate, or a test that fails allocations in
  // turn would fail the device's bookkeeping rather than the library.
  calls_.reserve(4096);
  platform::SetDeviceOpener([this](const platform::OpenRequest& request, platform::BlockDone done,
                                   std::unique_ptr<platform::WaveDevice>& device) {
    const int index = Reserve();
    if (const MMRESULT result = Record({Op::Open, index, MMSYSERR_NOERROR, nullptr, request})) {
      return result;
    }
    auto opened = std::make_unique<TestDevice>(*this, index, std::move(done));
    Attach(index, opened.get());
    device = std::move(opened);
    return MMSYSERR_NOERROR;
  });
}

TestOutput::~TestOutput() { platform::SetDeviceOpener(nullptr); }

std::vector<Call> TestOutput::Calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

std::string TestOutput::Ops() const {
  std::string ops;
  // Failed calls are listed too, with nothing to set them apart.
  for (const Call& call : Calls()) {
    if (call.op == Op::Position) continue;
    if (!ops.empty()) ops += ' ';
    ops += OpName(call.op);
  }
  return ops;
}

void TestOutput::Fail(Op op, MMRESULT result, int times, int skip) {
  std::lock_guard lock(mutex_);
  // Replaces any earlier rule for op, and its counts are shared by all devices. With times 2 and
  // skip 1, the first call succeeds, the second and third fail, and the fourth succeeds again.
  failures_[op] = {result, times, skip};
}

void TestOutput::ClearFailures() {
  std::lock_guard lock(mutex_);
  failures_.clear();
}

void TestOutput::Advance(int index, std::uint64_t bytes) {
  // Held throughout so that Close cannot get past Attach, and the device be destroyed, while it is
  // being advanced.
  std::lock_guard lock(mutex_);
  if (index < static_cast<int>(devices_.size()) && devices_[index] != nullptr) {
    devices_[index]->Advance(bytes);
  }
}

void TestOutput::PlayAllToEnd() {
  std::lock_guard lock(mutex_);
  for (TestDevice* device : devices_) {
    if (device != nullptr) device->Advance(UINT64_MAX);
  }
}

bool TestOutput::IsOpen(int index) const {
  std::lock_guard lock(mutex_);
  return index < static_cast<int>(devices_.size()) && devices_[index] != nullptr;
}

bool TestOutput::Holds(int index) const {
  std::lock_guard lock(mutex_);
  return index < static_cast<int>(devices_.size()) && devices_[index] != nullptr && devices_[index]->Holds();
}

int TestOutput::OpenDevices() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(std::count_if(devices_.begin(), devices_.end(), [](auto* d) { return d != nullptr; }));
}

// The bytes stay readable after the device closes. An index not yet handed out gives an empty
// vector; a negative one is not checked for.
std::vector<std::uint8_t> TestOutput::Written(int index) const {
  std::lock_guard lock(mutex_);
  return index < static_cast<int>(written_.size()) ? written_[index] : std::vector<std::uint8_t>{};
}

MMRESULT TestOutput::Record(Call call) {
  std::lock_guard lock(mutex_);
  if (call.result == MMSYSERR_NOERROR) {
    const auto failure = failures_.find(call.op);
    if (failure != failures_.end() && failure->second.skip > 0) {
      --failure->second.skip;
    } else if (failure != failures_.end() && failure->second.times != 0) {
      call.result = failure->second.result;
      if (failure->second.times > 0) --failure->second.times;
    }
  }
  calls_.push_back(call);
  return call.result;
}

int TestOutput::Reserve() {
  std::lock_guard lock(mutex_);
  // Both grow or neither: an allocation that fails here must not leave
  // device numbers and byte records out of step.
  devices_.reserve(devices_.size() + 1);
  written_.reserve(written_.size() + 1);
  // With room reserved for both, neither append allocates, so neither can throw.
  devices_.push_back(nullptr);
  written_.emplace_back();
  return static_cast<int>(devices_.size()) - 1;
}

void TestOutput::Attach(int index, TestDevice* device) {
  std::lock_guard lock(mutex_);
  devices_[index] = device;
}

}  // namespace corvane::test
