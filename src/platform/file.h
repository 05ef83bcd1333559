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

// fopen for a UTF-16 path; null for a path FilePath refuses or any open failure.
std::FILE* OpenFile(const PathChar* path, const char* mode);

// Standard input, set to read bytes as they are where the system would
// otherwise translate line ends.
std::FILE* BinaryStandardInput();

// Creates `path` for binary writing, failing (errno EEXIST) if anything
// already has that name; a failure leaves nothing behind.
std::FILE* CreateNewFile(const std::filesystem::path& path);

// Bytes from the stream's position to the end of the file, when the file
// has a known size (a regular file); nothing for pipes and the like.
std::optional<std::uint64_t> BytesLeft(std::FILE* file);

}  // namespace corvane::platform
