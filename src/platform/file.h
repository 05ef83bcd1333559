// Files named by NUL-terminated UTF-16 paths, the form every caller hands us.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <span>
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

// Which of the process's own streams a name stands for (the tool's `-`):
// known by this, never by its text, which a real file may share.
enum class StandardStream : unsigned char { None, Input, Output };

// A command-line argument: its text for messages, in UTF-8, and the path it
// names; no path when the argument has no UTF-16 spelling.
struct Argument {
  std::string text;
  std::optional<PathString> path;
  StandardStream stream = StandardStream::None;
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

// Opens `path` for binary reading without a stream, whose open and close
// take a lock every thread of the process shares: its descriptor, or -1
// with errno set (none for a path FilePath refuses).
int OpenForReading(const PathChar* path);

// The size of the regular file `descriptor` reads; nothing for pipes and the like.
std::optional<std::uint64_t> RegularFileSize(int descriptor);

// One read of up to `count` bytes, again when a signal interrupts it: how
// many came (0 at the end of the file), or -1 with errno set.
std::ptrdiff_t ReadSome(int descriptor, void* target, std::size_t count);

// Moves a descriptor that reads a regular file `count` bytes on, which it
// must hold; false where it cannot, and the bytes must be read instead.
bool SeekForward(int descriptor, std::uint64_t count);

// Creates `path` for binary writing, failing (errno EEXIST) if anything
// already has that name: its descriptor, or -1 with errno set. Only its
// owner may open it until GiveNewFileMode or CopyOwnerAndMode gives it its
// final mode: what it is filled with may replace a file of a stricter mode.
int CreateNewFile(const std::filesystem::path& path);

// Gives a file made by CreateNewFile the mode any new file would have (0666
// less the umask). Best effort, as file systems differ.
void GiveNewFileMode(int descriptor);
void GiveNewFileMode(const std::filesystem::path& file);

// Opens an existing `path` for binary writing where it stands, truncated
// first when `truncate` is set: its descriptor, or -1 with errno set.
int OpenInPlace(const std::filesystem::path& path, bool truncate);

// A descriptor of its own, for binary writing, onto what `descriptor`
// writes to, from where it stands; -1 with errno set when there is none.
int DuplicateDescriptor(int descriptor);
// The process's standard output, so.
int DuplicateStandardOutput();

// Bytes for a gather write.
struct ConstBuffer {
  const void* data;
  std::size_t size;
};

// Writes all the pieces, in order, into `descriptor`, carrying on after a
// short write: 0, or the errno of the write that failed.
int WriteAll(int descriptor, std::span<const ConstBuffer> pieces);

// Closes a descriptor of ours: 0, or the errno of a late write error.
int CloseFile(int descriptor);

// Renames `from` to `to` only when nothing has the name `to`: 0, EEXIST
// when something has, another errno when the rename fails or the system
// cannot promise to keep what is there.
int RenameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to);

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

// Which file a path names, the same for each of its names (links, `..`,
// another spelling): the file's device and inode where it exists, else its
// folder's with the name it would have there.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t node = 0;
  std::filesystem::path::string_type name;  // empty when the file exists
  bool characterDevice = false;             // a terminal may be one
  bool operator==(const FileIdentity&) const = default;
};
// Nothing when neither the file nor its folder exists.
std::optional<FileIdentity> IdentityOf(const std::filesystem::path& path);

// The longest name a file in `folder` may have, in the path's own units.
std::size_t LongestName(const std::filesystem::path& folder);

// The name that reads the process's standard input, where the system has one.
std::optional<PathString> StandardInputPath();

// Gives `file`, a temporary of ours, the permission bits of the file
// `original`, and its owner and group when the process may set them: before
// it takes the original's place, so the original's mode never changes.
// Best effort, as file systems differ.
void CopyOwnerAndMode(const std::filesystem::path& file, const std::filesystem::path& original);

// Removes a file with a call that is safe in a signal handler.
void RemoveFileNow(const std::filesystem::path::value_type* name) noexcept;

// Bytes from the stream's position to the end of the file, when the file
// has a known size (a regular file); nothing for pipes and the like.
std::optional<std::uint64_t> BytesLeft(std::FILE* file);

}  // namespace corvane::platform
