// The SECONDs a batch is mixing in, each read once for all the pairs that
// share it while it stays in use.
#pragma once

#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <vector>

#include "job/mix_job.h"

namespace corvane {

class SecondCache {
 public:
  // Keeps up to `capacity` SECONDs: with one for each worker, a worker
  // that asks for a new one has let its last one go, so one not in use can
  // always make room and memory stays bounded by the pairs in flight.
  // With a `conversion`, a SECOND of a format our own reader does not take
  // is decoded.
  explicit SecondCache(std::size_t capacity, const SecondConversion* conversion = nullptr)
      : capacity_(capacity), conversion_(conversion) {}

  // The SECOND at `path`, read now unless it is kept; a worker asking for
  // one that another is reading waits for that reading.
  std::shared_ptr<const LoadedSecond> Get(const platform::PathString& path);

 private:
  using Loading = std::shared_future<std::shared_ptr<const LoadedSecond>>;
  struct Kept {
    platform::PathString path;
    Loading second;
    std::uint64_t lastUse;
  };

  // Drops the least recently used SECOND no pair holds; false when each is held.
  bool MakeRoom();

  std::mutex mutex_;
  std::vector<Kept> kept_;
  std::size_t capacity_;
  const SecondConversion* conversion_;
  std::uint64_t uses_ = 0;
};

}  // namespace corvane
