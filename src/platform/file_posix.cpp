#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <limits>
#include <cstdio>
#include <new>

#include "platform/file.h"
#include "platform/posix/utf16.h"

namespace corvane::platform {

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

Argument ArgumentFromName(const char* name) { return ArgumentFromText(name); }

// Shown as the command line's names are, whether it came from there or a
// list: bytes that are not UTF-8 as \xNN.
Argument ArgumentFromText(std::string text) {
  auto path = Utf8ToUtf16(text);
  return {EscapedUtf8(text), std::move(path)};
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

int OpenForReading(const PathChar* path) {
  try {
    const auto name = FilePath(path);
    return name ? open(name->c_str(), O_RDONLY | O_CLOEXEC) : -1;
  } catch (const std::bad_alloc&) {
    errno = ENOMEM;
    return -1;
  }
}

int CreateNewFile(const std::filesystem::path& path, bool ownerOnly) {
  return open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, ownerOnly ? 0600 : 0666);
}

int CreateUnnamedFile(const std::filesystem::path& folder) {
#ifdef O_TMPFILE
  const int descriptor = open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
  // A file system without unnamed files says EOPNOTSUPP; a kernel older
  // than them sees a folder opened for writing.
  if (descriptor < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) errno = ENOSYS;
  return descriptor;
#else
  (void)folder;
  errno = ENOSYS;
  return -1;
#endif
}

int LinkUnnamedFile(int descriptor, const std::filesystem::path& path) {
  // The descriptor itself is linked without the walk through /proc, which
  // costs a batch of small files more than the link. Older kernels refuse
  // that to a process without a capability most users lack, and some
  // sandboxes refuse it outright; through /proc any user may link a file of
  // their own, so /proc has the last word on every failure. Once it has
  // linked what the descriptor could not, the descriptor is not tried again.
  static std::atomic<bool> descriptorRefused{false};
  const bool tryDescriptor = !descriptorRefused.load(std::memory_order_relaxed);
  if (tryDescriptor && linkat(descriptor, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH) == 0) return 0;
  char own[32];
  std::snprintf(own, sizeof own, "/proc/self/fd/%d", descriptor);
  if (linkat(AT_FDCWD, own, AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) != 0) return errno;
  if (tryDescriptor) descriptorRefused.store(true, std::memory_order_relaxed);
  return 0;
}

void CopyOwnerAndMode(int descriptor, const std::filesystem::path& original) {
  struct stat info;
  if (stat(original.c_str(), &info) != 0) return;
  // Owner first: a change of owner clears the set-user-ID bits the mode restores.
  if (geteuid() == 0 && fchown(descriptor, info.st_uid, info.st_gid) != 0) {
    // Some file systems keep one owner for every file; the mode still counts.
  }
  if (fchmod(descriptor, info.st_mode & 07777) != 0) {
    // As above: a file system without modes writes the file all the same.
  }
}

bool Rewind(int descriptor) { return lseek(descriptor, 0, SEEK_SET) == 0; }

int FlushWrites(int descriptor) {
  // Each close of a descriptor flushes the file, a duplicate's too.
  const int copy = fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return errno;
  return close(copy) == 0 ? 0 : errno;
}

std::uint64_t RandomNumber() {
  std::uint64_t number = 0;
  // getrandom(2), not std::random_device: newer C libraries answer that
  // with a function that older ones, where the library must load too, lack.
  while (getrandom(&number, sizeof number, 0) < 0 && errno == EINTR) {
  }
  return number;
}

int OpenInPlace(const std::filesystem::path& path, bool truncate) {
  return open(path.c_str(), O_WRONLY | O_CLOEXEC | (truncate ? O_TRUNC : 0));
}

int DuplicateDescriptor(int descriptor) { return fcntl(descriptor, F_DUPFD_CLOEXEC, 0); }

int DuplicateStandardOutput() { return DuplicateDescriptor(STDOUT_FILENO); }

int WriteAll(int descriptor, std::span<const ConstBuffer> pieces) {
  // A few pieces at a time, from the stack: a write allocates nothing.
  std::array<iovec, 16> vector;
  std::size_t done = 0;  // bytes of the first piece already written
  while (!pieces.empty()) {
    if (pieces.front().size == done) {
      pieces = pieces.subspan(1);
      done = 0;
      continue;
    }
    const std::size_t count = std::min(pieces.size(), vector.size());
    for (std::size_t i = 0; i < count; ++i) {
      const std::size_t skip = i == 0 ? done : 0;
      vector[i] = {const_cast<char*>(static_cast<const char*>(pieces[i].data)) + skip, pieces[i].size - skip};
    }
    const ssize_t written = writev(descriptor, vector.data(), static_cast<int>(count));
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return errno;
    if (written == 0) return ENOSPC;  // no byte went: the device takes no more
    for (auto left = static_cast<std::size_t>(written); left > 0;) {
      const std::size_t rest = pieces.front().size - done;
      if (left < rest) {
        done += left;
        left = 0;
      } else {
        left -= rest;
        pieces = pieces.subspan(1);
        done = 0;
      }
    }
  }
  return 0;
}

int CloseFile(int descriptor) { return close(descriptor) == 0 ? 0 : errno; }

int RenameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to) {
#ifdef RENAME_NOREPLACE
  return renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0 ? 0 : errno;
#else
  return ENOSYS;
#endif
}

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

std::optional<FileIdentity> IdentityOf(const std::filesystem::path& path) {
  struct stat info;
  if (stat(path.c_str(), &info) == 0) {
    return FileIdentity{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino), {},
                        S_ISCHR(info.st_mode)};
  }
  const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
  if (!path.has_filename() || stat(folder.c_str(), &info) != 0) return std::nullopt;
  return FileIdentity{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
                      path.filename().native(), false};
}

std::size_t LongestName(const std::filesystem::path& folder) {
  const long longest = pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
  return longest > 0 ? static_cast<std::size_t>(longest) : NAME_MAX;
}

std::optional<PathString> StandardInputPath() { return u"/dev/stdin"; }

void RemoveFileNow(const std::filesystem::path::value_type* name) noexcept { unlink(name); }

std::optional<std::uint64_t> BytesLeft(std::FILE* file) {
  struct stat info;
  if (fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  const off_t position = ftello(file);
  if (position < 0 || position > info.st_size) return std::nullopt;
  return static_cast<std::uint64_t>(info.st_size - position);
}

std::optional<FileVersion> VersionOf(const std::filesystem::path& path) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  constexpr std::int64_t kSecond = 1'000'000'000;
  return FileVersion{static_cast<std::uint64_t>(info.st_ino), static_cast<std::uint64_t>(info.st_size),
                     std::int64_t{info.st_mtim.tv_sec} * kSecond + info.st_mtim.tv_nsec,
                     std::int64_t{info.st_ctim.tv_sec} * kSecond + info.st_ctim.tv_nsec};
}

int CreateAppendedFile(const std::filesystem::path& path) {
  return open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
}

int SyncFile(int descriptor) {
  while (fsync(descriptor) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

std::optional<std::uint64_t> RegularFileSize(int descriptor) {
  struct stat info;
  if (fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return static_cast<std::uint64_t>(info.st_size);
}

std::ptrdiff_t ReadSome(int descriptor, void* target, std::size_t count) {
  const std::size_t most = std::min<std::size_t>(count, std::numeric_limits<ssize_t>::max());
  for (;;) {
    const ssize_t got = read(descriptor, target, most);
    if (got >= 0 || errno != EINTR) return got;
  }
}

bool SeekForward(int descriptor, std::uint64_t count) {
  return count <= static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()) &&
         lseek(descriptor, static_cast<off_t>(count), SEEK_CUR) >= 0;
}

}  // namespace corvane::platform
