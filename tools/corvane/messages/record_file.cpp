/*
 * Appends lines to one file under a lock; the first failure, in opening or writing, stays in
 * error_ and makes each later Add return false without writing.
 */
#include "messages/record_file.h"

#include <cerrno>
#include <cstring>

namespace corvane::tool {

RecordFile::RecordFile(const platform::Argument& name) : name_(name.text) {
  if (name.path) file_.open(*platform::FilePath(name.path->c_str()), std::ios::binary | std::ios::app);
  if (!file_) error_ = "cannot write the record " + name_ + ": " + std::strerror(errno);
}

bool RecordFile::Add(const std::string& line) {
  std::lock_guard lock(mutex_);
  if (!error_.empty()) return false;
  file_ << line << std::flush;
  // Because of the flush above, a full disk shows up here, for this line, not at a later one.
  if (!file_) error_ = "cannot write the record " + name_ + ": " + std::strerror(errno);
  return error_.empty();
}

}  // namespace corvane::tool
