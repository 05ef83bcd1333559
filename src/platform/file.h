// Files named by NUL-terminated UTF-16 paths, the form every caller hands us.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace corvane::platform {

#ifdef _WIN32
using PathChar = wchar_t;  // 16-bit on Windows: the path goes to the system as it is
using ArgumentChar = wchar_t;  // a wmain's: Windows hands programs UTF-16 only there
#else
using PathChar = char16_t;
using ArgumentChar = char;  // bytes, read as UTF-8
#endif
using PathString = std::basic_string<PathChar>;

// The file system's name for a UTF-16 path; nothing for a null path or one
// the file system cannot name.
std::optional<std::filesystem::path> FilePath(const PathChar* path);

// A command-line argument: its text for messages, in UTF-8, and the path it
// names; no path when the argument has no UTF-16 spelling.
struct Argument {
  std::string text;
  std::optional<PathString> path;
};

// The arguments after the program's name.
std::vector<Argument> Arguments(int argc, ArgumentChar** argv);

// The argument that a name a host passed as UTF-8 (on Linux, any bytes)
// would be on the command line.
Argument ArgumentFromName(const char* name);

// The argument that UTF-8 `text`, read from a file rather than the command
// line, would be.
Argument ArgumentFromText(std::string text);

// fopen for a UTF-16 path; null for a path FilePath refuses or any open failure.
std::FILE* OpenFile(const PathChar* path, const char* mode);

// Creates `path` for binary writing, failing (errno EEXIST) if anything
// already has that name; a failure leaves nothing behind.
std::FILE* CreateNewFile(const std::filesystem::path& path);

// Opens an existing `path` for binary writing where it stands, truncated
// first when `truncate` is set.
std::FILE* OpenInPlace(const std::filesystem::path& path, bool truncate);

// An open descriptor of the process as a binary stream of its own, writing
// from where the descriptor stands and closed without closing it.
std::FILE* OpenDescriptor(int descriptor);
// The process's standard output, so.
std::FILE* OpenStandardOutput();
// True for a terminal (on Windows, a console; the NUL device is none).
bool DescriptorIsTerminal(int descriptor);
bool StandardInputIsTerminal();

// The descriptor that `path` itself names (/proc/self/fd/N and what stands
// for it), as opposed to the file behind it; nothing for any other path and
// on systems without such names.
std::optional<int> DescriptorNamedBy(const std::filesystem::path& path);

// 0 when the process may open the existing `path` for writing, as the
// kernel judges it for the effective user (root passes); else the errno.
int WriteAccessError(const std::filesystem::path& path);

// The longest name a file in `folder` may have, in the path's own units.
std::size_t LongestName(const std::filesystem::path& folder);

// The name that reads the process's standard input, where the system has one.
std::optional<PathString> StandardInputPath();

// Gives a file just created the permission bits of the file `original`, and
// its owner and group when the process may set them: before a byte is
// written, so the mode never flickers. Best effort, as file systems differ.
void CopyOwnerAndMode(std::FILE* file, const std::filesystem::path& original);

// Removes a file with a call that is safe in a signal handler.
void RemoveFileNow(const std::filesystem::path::value_type* name) noexcept;

// Bytes from the stream's position to the end of the file, when the file
// has a known size (a regular file); nothing for pipes and the like.
std::optional<std::uint64_t> BytesLeft(std::FILE* file);

}  // namespace corvane::platform
