#include "platform/replacement_file.h"

#include <atomic>
#include <cerrno>
#include <new>
#include <random>
#include <string>
#include <system_error>

namespace corvane::platform {
namespace {

// Unique within the process by the counter, and across processes by the
// random part; creation still refuses a name that exists.
std::string TemporarySuffix() {
  static std::atomic<unsigned> counter{0};
  thread_local std::mt19937 random{std::random_device{}()};
  return ".tmp-" + std::to_string(random()) + "-" + std::to_string(counter++);
}

}  // namespace

ReplacementFile::ReplacementFile(const PathChar* path) {
  try {
    const auto target = FilePath(path);
    if (!target || !target->has_filename()) return;
    target_ = *target;
    for (int attempt = 0; attempt < 8 && file_ == nullptr; ++attempt) {
      std::filesystem::path temporary = target_;
      temporary += TemporarySuffix();
      file_ = CreateNewFile(temporary);
      // Named only once it is ours: the destructor removes what it names.
      if (file_ != nullptr) temporary_ = std::move(temporary);
      if (file_ == nullptr && errno != EEXIST) break;  // only a name taken is worth another try
    }
  } catch (const std::bad_alloc&) {
    // No memory for a name: nothing was created, file() stays null.
  }
}

ReplacementFile::~ReplacementFile() {
  if (file_ != nullptr) std::fclose(file_);
  if (!committed_ && !temporary_.empty()) {
    std::error_code ignored;
    std::filesystem::remove(temporary_, ignored);
  }
}

bool ReplacementFile::Commit() {
  if (file_ == nullptr) return false;
  const bool written = std::fflush(file_) == 0 && std::ferror(file_) == 0;
  const bool closed = std::fclose(file_) == 0;
  file_ = nullptr;
  if (!written || !closed) return false;
  std::error_code error;
  std::filesystem::rename(temporary_, target_, error);
  committed_ = !error;
  return committed_;
}

}  // namespace corvane::platform
