/*
 * Hands out loaded SECONDs by path, so that workers asking for a kept path share one read. Get
 * finds the entry or adds a future for it under the mutex; the reading and the waiting happen with
 * the mutex released, so other paths are not held up.
 */
#include "job/batch/second_cache.h"

#include <chrono>

namespace corvane {

std::shared_ptr<const LoadedSecond> SecondCache::Get(const platform::PathString& path) {
  std::unique_lock lock(mutex_);
  for (Kept& kept : kept_) {
    if (kept.path == path) {
      kept.lastUse = ++uses_;
      // Copied before unlocking, as kept_ may move or drop the entry while this thread waits.
      Loading second = kept.second;
      lock.unlock();
      return second.get();
    }
  }
  std::promise<std::shared_ptr<const LoadedSecond>> promise;
  // When the cache is full and no entry can go, this SECOND is read for the caller alone and not
  // kept.
  const bool keep = kept_.size() < capacity_ || MakeRoom();
  if (keep) kept_.push_back({path, promise.get_future().share(), ++uses_});
  lock.unlock();
  try {
    auto second = std::make_shared<const LoadedSecond>(path.c_str(), conversion_);
    promise.set_value(second);
    return second;
  } catch (...) {
    // Those waiting get the failure too; the next to ask reads it afresh.
    promise.set_exception(std::current_exception());
    if (keep) {
      lock.lock();
      std::erase_if(kept_, [&](const Kept& kept) { return kept.path == path; });
    }
    throw;
  }
}

bool SecondCache::MakeRoom() {
  auto oldest = kept_.end();
  for (auto kept = kept_.begin(); kept != kept_.end(); ++kept) {
    const bool loaded = kept->second.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    const bool unused = loaded && kept->second.get().use_count() == 1;  // held by the cache alone
    if (unused && (oldest == kept_.end() || kept->lastUse < oldest->lastUse)) oldest = kept;
  }
  if (oldest == kept_.end()) return false;
  kept_.erase(oldest);
  return true;
}

}  // namespace corvane
