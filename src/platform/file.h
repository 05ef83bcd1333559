// Files named by NUL-terminated UTF-16 paths, the form every caller hands us.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

namespace corvane::platform {

#ifdef _WIN32
using PathChar = wchar_t;  // 16-bit on Windows: the path goes to the system as it is
#else
using PathChar = char16_t;
#endif
using PathString = std::basic_string<PathChar>;

// The file system's name for a UTF-16 path; nothing for a null path or one
// the file system cannot name.
std::optional<std::filesystem::path> FilePath(const PathChar* path);

// The UTF-16 path for a command-line argument; nothing when the argument
// has no UTF-16 spelling.
std::optional<PathString> PathFromArgument(const char* argument);

// fopen for a UTF-16 path; null for a path FilePath refuses or any open failure.
std::FILE* OpenFile(const PathChar* path, const char* mode);

// Creates `path` for binary writing, failing (errno EEXIST) if anything
// already has that name; a failure leaves nothing behind.
std::FILE* CreateNewFile(const std::filesystem::path& path);

// Bytes from the stream's position to the end of the file, when the file
// has a known size (a regular file); nothing for pipes and the like.
std::optional<std::uint64_t> BytesLeft(std::FILE* file);

}  // namespace corvane::platform
