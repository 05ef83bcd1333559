// A file written under a temporary name beside its final path and put in
// place only when every byte made it, so a failed write never leaves a
// half-written file or harms the one already there.
#pragma once

#include <cstdio>
#include <filesystem>

#include "platform/file.h"

namespace corvane::platform {

class ReplacementFile {
 public:
  // file() is null when the temporary file could not be created.
  explicit ReplacementFile(const PathChar* path);
  ~ReplacementFile();  // removes the temporary file unless committed
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;

  std::FILE* file() const { return file_; }

  // Flushes and closes the file, then renames it over the path; false, with
  // the temporary file removed and the path untouched, on any error.
  bool Commit();

 private:
  std::filesystem::path target_;
  std::filesystem::path temporary_;
  std::FILE* file_ = nullptr;
  bool committed_ = false;
};

}  // namespace corvane::platform
