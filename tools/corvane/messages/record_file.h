// The file --record appends a line per pair to, from any worker.
#pragma once

#include <fstream>
#include <mutex>
#include <string>

#include "platform/file.h"

namespace corvane::tool {

class RecordFile {
 public:
  explicit RecordFile(const platform::Argument& name);

  // Why the file cannot be written; empty while it can.
  const std::string& error() const { return error_; }
  // Appends `line` whole, flushed, so a batch cut short keeps its lines.
  bool Add(const std::string& line);

 private:
  std::string name_;
  std::mutex mutex_;  // over the stream and error_
  std::ofstream file_;
  std::string error_;
};

}  // namespace corvane::tool
