// Crafted WAVE files and the temporary folders that hold them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "platform/file.h"

namespace corvane::test {

using Bytes = std::string;  // file contents: concatenation reads like the file's layout

Bytes Le16(std::uint16_t value);
Bytes Le32(std::uint32_t value);
Bytes Le64(std::uint64_t value);

// A chunk: id, size and body, with the pad byte after an odd body unless told otherwise.
Bytes Chunk(const std::string& id, const Bytes& body, bool pad = true);
// The body of a PCM format chunk, followed by `extension` (an 18-byte chunk has two more bytes).
Bytes FormatBody(int channels, std::uint32_t rate, int bits, int tag = 1, const Bytes& extension = "");
// The 40-byte format body of WAVE_FORMAT_EXTENSIBLE, whose sub-format is
// the standard GUID of `subFormatTag` (1 PCM, 3 floating-point).
Bytes ExtensibleFormatBody(int channels, std::uint32_t rate, int bits, int validBits, std::uint32_t channelMask,
                           std::uint16_t subFormatTag = 1);
// An RF64 file (or BW64, by `id`): 0xFFFFFFFF in the RIFF and data sizes,
// the true ones in the ds64 chunk first; `before` stands between ds64 and
// the one data chunk, `after` past it.
Bytes Riff64(const Bytes& before, const Bytes& data, const Bytes& after = "", const std::string& id = "RF64");
// "RIFF", the size (by default the standard one, what follows it), "WAVE", chunks.
Bytes Riff(const Bytes& chunks, std::int64_t riffSize = -1);
// The common 44-byte-header file.
Bytes CanonicalWave(int channels, std::uint32_t rate, int bits, const Bytes& data);
// `count` bytes of a pattern that differs at every offset within 251.
Bytes Pattern(std::size_t count, unsigned seed = 0);

// The path as the library takes it: UTF-16, in the platform's character type.
platform::PathString Utf16(const std::filesystem::path& path);
Bytes ReadAll(const std::filesystem::path& path);

// A file the build made, named by the UTF-8 path the build wrote into the
// suite, as an absolute path in the system's own spelling.
std::filesystem::path BuiltFile(const std::string& utf8);

// A fresh folder, removed with everything in it at the end of the test.
class TempDir {
 public:
  TempDir();
  // Under `base` rather than the suites' own folder, which sits in the build
  // tree: where that tree is private to its owner, another user reaches none
  // of it.
  explicit TempDir(const std::filesystem::path& base);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path Write(const std::string& name, const Bytes& contents) const;
  // `head`, then `zeroBytes` zeros that take no room where the file system
  // allows (a file past any sample block, say): the error when it cannot.
  std::error_code WriteSparse(const std::string& name, const Bytes& head, std::uint64_t zeroBytes) const;

 private:
  std::filesystem::path path_;
};

// Whether a command-line tool is on PATH, for the tests that compare with real tools.
bool HaveTool(const std::string& name);
// Runs a shell command; true when it exits 0.
bool Shell(const std::string& command);

}  // namespace corvane::test
