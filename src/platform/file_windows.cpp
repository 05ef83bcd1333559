#define _CRT_RAND_S  // rand_s, the system's own random numbers
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/file.h"

namespace corvane::platform {
namespace {

// For messages only: a lone surrogate, which Windows allows in names,
// becomes U+FFFD.
std::string Utf8(const wchar_t* text) {
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (bytes <= 1) return {};
  std::string result(static_cast<std::size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, result.data(), bytes, nullptr, nullptr);
  result.pop_back();  // the NUL
  return result;
}

// The errno for what a system call reported; those the callers tell apart.
int ErrnoOf(DWORD error) {
  switch (error) {
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;  // another try, under another name
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
      return EACCES;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
      return ENOENT;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_WRITE_PROTECT:
      return EROFS;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    default:
      return EIO;
  }
}

}  // namespace

// Any UTF-16 string is a name Windows can be asked about.
std::optional<std::filesystem::path> FilePath(const PathChar* path) {
  if (path == nullptr) return std::nullopt;
  return std::filesystem::path(path);
}

std::vector<Argument> Arguments(int argc, ArgumentChar** argv) {
  std::vector<Argument> arguments;
  for (int i = 1; i < argc; ++i) arguments.push_back({Utf8(argv[i]), PathString(argv[i])});
  return arguments;
}

Argument ArgumentFromName(const char* name) { return ArgumentFromText(name); }

Argument ArgumentFromText(std::string text) {
  const int size = static_cast<int>(text.size());
  const int units = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
  if (units <= 0 && !text.empty()) return {std::move(text), std::nullopt};
  PathString path(static_cast<std::size_t>(units), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, path.data(), units);
  return {std::move(text), std::move(path)};
}

std::FILE* OpenFile(const PathChar* path, const char* mode) {
  if (path == nullptr) return nullptr;
  const std::wstring wideMode(mode, mode + std::strlen(mode));
  return _wfopen(path, wideMode.c_str());
}

int OpenForReading(const PathChar* path) {
  if (path == nullptr) return -1;
  return _wopen(path, _O_RDONLY | _O_BINARY | _O_NOINHERIT);
}

int CreateNewFile(const std::filesystem::path& path, bool) {
  // With delete sharing, which the C runtime's opens lack: a console's
  // Ctrl-C handler, on a thread of its own, may remove the file while it is
  // written. Not inherited by programs this process starts.
  const HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    errno = ErrnoOf(GetLastError());
    return -1;
  }
  const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDWR | _O_BINARY);
  if (descriptor < 0) {
    const int error = errno;
    CloseHandle(handle);
    _wremove(path.c_str());  // nothing is left of a creation that failed
    errno = error;
  }
  return descriptor;
}

int OpenInPlace(const std::filesystem::path& path, bool truncate) {
  return _wopen(path.c_str(), _O_WRONLY | _O_BINARY | _O_NOINHERIT | (truncate ? _O_TRUNC : 0));
}

int DuplicateDescriptor(int descriptor) {
  const int copy = _dup(descriptor);
  if (copy >= 0) _setmode(copy, _O_BINARY);  // no newline translation in the samples
  return copy;
}

int DuplicateStandardOutput() { return DuplicateDescriptor(_fileno(stdout)); }

// Windows has no gather write for a descriptor: each piece in turn.
int WriteAll(int descriptor, std::span<const ConstBuffer> pieces) {
  for (const ConstBuffer& piece : pieces) {
    const char* bytes = static_cast<const char*>(piece.data);
    for (std::size_t left = piece.size; left > 0;) {
      const unsigned count = static_cast<unsigned>(std::min<std::size_t>(left, 1u << 30));
      const int written = _write(descriptor, bytes, count);
      if (written < 0) return errno;
      if (written == 0) return ENOSPC;
      bytes += written;
      left -= static_cast<std::size_t>(written);
    }
  }
  return 0;
}

int CloseFile(int descriptor) { return _close(descriptor) == 0 ? 0 : errno; }

// Without MOVEFILE_REPLACE_EXISTING, a move refuses a name that is taken.
int RenameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to) {
  return MoveFileExW(from.c_str(), to.c_str(), 0) ? 0 : ErrnoOf(GetLastError());
}

// _isatty is true for any character device, the NUL device too: only a
// console answers GetConsoleMode.
bool DescriptorIsTerminal(int descriptor) {
  DWORD mode;
  return GetConsoleMode(reinterpret_cast<HANDLE>(_get_osfhandle(descriptor)), &mode) != 0;
}

bool StandardInputIsTerminal() { return DescriptorIsTerminal(_fileno(stdin)); }

// Windows names no descriptor by a path.
std::optional<int> DescriptorNamedBy(const std::filesystem::path&) { return std::nullopt; }

int WriteAccessError(const std::filesystem::path& path) { return _waccess(path.c_str(), 2) == 0 ? 0 : errno; }

// No inode numbers through the C runtime: the resolved path stands for the
// file, in the case Windows keeps (names differing in case only meet there).
std::optional<FileIdentity> IdentityOf(const std::filesystem::path& path) {
  std::error_code error;
  const std::filesystem::path resolved = std::filesystem::weakly_canonical(path, error);
  if (error) return std::nullopt;
  return FileIdentity{0, 0, resolved.native(), false};
}

std::size_t LongestName(const std::filesystem::path&) { return 255; }  // UTF-16 units, on NTFS and FAT alike

// Windows has no name for a process's standard input that reopens a pipe.
std::optional<PathString> StandardInputPath() { return std::nullopt; }

// A new file takes its folder's inherited permissions, as Windows tools expect.
void CopyOwnerAndMode(int, const std::filesystem::path&) {}

// Windows names every file it makes.
int CreateUnnamedFile(const std::filesystem::path&) {
  errno = ENOSYS;
  return -1;
}

int LinkUnnamedFile(int, const std::filesystem::path&) { return ENOSYS; }

bool Rewind(int descriptor) { return _lseeki64(descriptor, 0, SEEK_SET) == 0; }

// A close sends nothing on that a write has not: there is nothing to flush.
int FlushWrites(int) { return 0; }

std::uint64_t RandomNumber() {
  std::uint64_t number = 0;
  unsigned part = 0;
  for (int half = 0; half < 2; ++half) {
    if (rand_s(&part) == 0) number = number << 32 | part;
  }
  return number;
}

void RemoveFileNow(const std::filesystem::path::value_type* name) noexcept { _wunlink(name); }

std::optional<std::uint64_t> BytesLeft(std::FILE* file) {
  struct _stat64 info;
  if (_fstat64(_fileno(file), &info) != 0 || (info.st_mode & _S_IFMT) != _S_IFREG) return std::nullopt;
  const __int64 position = _ftelli64(file);
  if (position < 0 || position > info.st_size) return std::nullopt;
  return static_cast<std::uint64_t>(info.st_size - position);
}

std::optional<FileVersion> VersionOf(const std::filesystem::path& path) {
  const HANDLE file = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION information;
  FILE_BASIC_INFO times;
  const bool known = GetFileInformationByHandle(file, &information) != 0 &&
                     GetFileInformationByHandleEx(file, FileBasicInfo, &times, sizeof times) != 0;
  const bool regular = GetFileType(file) == FILE_TYPE_DISK;
  CloseHandle(file);
  if (!known || !regular || (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return std::nullopt;
  const auto join = [](DWORD high, DWORD low) { return (static_cast<std::uint64_t>(high) << 32) | low; };
  constexpr std::int64_t kTick = 100;  // ns in the system's unit of file time
  return FileVersion{join(information.nFileIndexHigh, information.nFileIndexLow),
                     join(information.nFileSizeHigh, information.nFileSizeLow), times.LastWriteTime.QuadPart * kTick,
                     times.ChangeTime.QuadPart * kTick};
}

int CreateAppendedFile(const std::filesystem::path& path) {
  return _wopen(path.c_str(), _O_WRONLY | _O_APPEND | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                _S_IREAD | _S_IWRITE);
}

int SyncFile(int descriptor) { return _commit(descriptor) == 0 ? 0 : errno; }

std::optional<std::uint64_t> RegularFileSize(int descriptor) {
  struct _stat64 info;
  if (_fstat64(descriptor, &info) != 0 || (info.st_mode & _S_IFMT) != _S_IFREG) return std::nullopt;
  return static_cast<std::uint64_t>(info.st_size);
}

// No signal interrupts a read here.
std::ptrdiff_t ReadSome(int descriptor, void* target, std::size_t count) {
  return _read(descriptor, target, static_cast<unsigned>(std::min<std::size_t>(count, 1u << 30)));
}

bool SeekForward(int descriptor, std::uint64_t count) {
  return count <= static_cast<std::uint64_t>(std::numeric_limits<__int64>::max()) &&
         _lseeki64(descriptor, static_cast<__int64>(count), SEEK_CUR) >= 0;
}

}  // namespace corvane::platform
