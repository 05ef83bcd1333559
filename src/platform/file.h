// Files named by NUL-terminated UTF-16 paths, the form every caller hands us.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>

namespace corvane::platform {

#ifdef _WIN32
using PathChar = wchar_t;  // 16-bit on Windows: the path goes to _wfopen as it is
#else
using PathChar = char16_t;
#endif

// fopen for a UTF-16 path; null for a null path, a path the file system
// cannot name, or any open failure.
std::FILE* OpenFile(const PathChar* path, const char* mode);

// Bytes from the stream's position to the end of the file, when the file
// has a known size (a regular file); nothing for pipes and the like.
std::optional<std::uint64_t> BytesLeft(std::FILE* file);

}  // namespace corvane::platform
