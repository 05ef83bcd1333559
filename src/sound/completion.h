// A flag one thread sets and another can wait for: how the device's
// notification reaches a caller waiting for a block to play out. Setting it
// takes only a short lock, which is allowed inside a waveOut callback.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace corvane {

class Completion {
 public:
  void Clear() {
    std::lock_guard lock(mutex_);
    done_ = false;
  }

  // Notifies under the lock: a waiter that saw the flag may return and
  // destroy this object before a notify made after unlocking would run.
  void Set() {
    std::lock_guard lock(mutex_);
    done_ = true;
    changed_.notify_all();
  }

  // True once set; false if `timeout` passed first.
  bool WaitFor(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [this] { return done_; });
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  bool done_ = false;
};

}  // namespace corvane
