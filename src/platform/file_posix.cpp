#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <new>

#include "platform/file.h"
#include "platform/posix/utf16.h"

namespace corvane::platform {
namespace {

// A binary stream writing to `descriptor`, which it then owns; null, with
// the descriptor closed and errno kept, when there is none or no stream.
std::FILE* WritingStream(int descriptor) {
  if (descriptor < 0) return nullptr;
  std::FILE* file = fdopen(descriptor, "wb");
  if (file == nullptr) {
    const int error = errno;
    close(descriptor);
    errno = error;
  }
  return file;
}

}  // namespace

std::optional<std::filesystem::path> FilePath(const PathChar* path) {
  if (path == nullptr) return std::nullopt;
  auto name = Utf16ToUtf8(path);
  if (!name) return std::nullopt;
  return std::filesystem::path(std::move(*name));
}

std::vector<Argument> Arguments(int argc, ArgumentChar** argv) {
  std::vector<Argument> arguments;
  for (int i = 1; i < argc; ++i) arguments.push_back(ArgumentFromName(argv[i]));
  return arguments;
}

Argument ArgumentFromName(const char* name) { return {EscapedUtf8(name), Utf8ToUtf16(name)}; }

Argument ArgumentFromText(std::string text) {
  auto path = Utf8ToUtf16(text);
  return {std::move(text), std::move(path)};
}

std::FILE* OpenFile(const PathChar* path, const char* mode) {
  try {
    const auto name = FilePath(path);
    return name ? std::fopen(name->c_str(), mode) : nullptr;
  } catch (const std::bad_alloc&) {
    errno = ENOMEM;  // no memory to spell the name: an open failure like any other
    return nullptr;
  }
}

std::FILE* CreateNewFile(const std::filesystem::path& path) {
  // 0666 less the umask, as fopen would create it.
  const int descriptor = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (descriptor < 0) return nullptr;
  std::FILE* file = WritingStream(descriptor);
  if (file == nullptr) {
    const int error = errno;
    unlink(path.c_str());  // nothing is left of a creation that failed
    errno = error;
  }
  return file;
}

std::FILE* OpenInPlace(const std::filesystem::path& path, bool truncate) {
  return WritingStream(open(path.c_str(), O_WRONLY | O_CLOEXEC | (truncate ? O_TRUNC : 0)));
}

std::FILE* OpenDescriptor(int descriptor) { return WritingStream(fcntl(descriptor, F_DUPFD_CLOEXEC, 0)); }

std::FILE* OpenStandardOutput() { return OpenDescriptor(STDOUT_FILENO); }

bool DescriptorIsTerminal(int descriptor) { return isatty(descriptor) == 1; }

bool StandardInputIsTerminal() { return DescriptorIsTerminal(STDIN_FILENO); }

std::optional<int> DescriptorNamedBy(const std::filesystem::path& path) {
  const std::string name = path.filename().string();
  if (name.empty() || name.size() > 9 || name.find_first_not_of("0123456789") != std::string::npos) {
    return std::nullopt;
  }
  // The process's own descriptor folder, under any of its names (/dev/fd,
  // /proc/self/fd, /proc/<pid>/fd; the thread's own, too).
  std::error_code error;
  const auto folder = std::filesystem::canonical(path.parent_path().empty() ? "." : path.parent_path(), error);
  if (error) return std::nullopt;
  for (const char* own : {"/proc/self/fd", "/proc/thread-self/fd"}) {
    if (folder == std::filesystem::canonical(own, error) && !error) return std::stoi(name);
  }
  return std::nullopt;
}

int WriteAccessError(const std::filesystem::path& path) {
  return faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0 ? 0 : errno;
}

std::size_t LongestName(const std::filesystem::path& folder) {
  const long longest = pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
  return longest > 0 ? static_cast<std::size_t>(longest) : NAME_MAX;
}

std::optional<PathString> StandardInputPath() { return u"/dev/stdin"; }

void CopyOwnerAndMode(std::FILE* file, const std::filesystem::path& original) {
  struct stat info;
  if (stat(original.c_str(), &info) != 0) return;
  const int descriptor = fileno(file);
  // Owner first: a change of owner clears the set-user-ID bits the mode restores.
  if (geteuid() == 0 && fchown(descriptor, info.st_uid, info.st_gid) != 0) {
    // Some file systems keep one owner for every file; the mode still counts.
  }
  if (fchmod(descriptor, info.st_mode & 07777) != 0) {
    // As above: a file system without modes writes the file all the same.
  }
}

void RemoveFileNow(const std::filesystem::path::value_type* name) noexcept { unlink(name); }

std::optional<std::uint64_t> BytesLeft(std::FILE* file) {
  struct stat info;
  if (fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  const off_t position = ftello(file);
  if (position < 0 || position > info.st_size) return std::nullopt;
  return static_cast<std::uint64_t>(info.st_size - position);
}

}  // namespace corvane::platform
