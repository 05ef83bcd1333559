#include <sys/stat.h>

#include "platform/file.h"
#include "platform/posix/utf16.h"

namespace corvane::platform {

std::FILE* OpenFile(const PathChar* path, const char* mode) {
  if (path == nullptr) return nullptr;
  const auto name = Utf16ToUtf8(path);
  if (!name) return nullptr;
  return std::fopen(name->c_str(), mode);
}

std::optional<std::uint64_t> BytesLeft(std::FILE* file) {
  struct stat info;
  if (fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  const off_t position = ftello(file);
  if (position < 0 || position > info.st_size) return std::nullopt;
  return static_cast<std::uint64_t>(info.st_size - position);
}

}  // namespace corvane::platform
