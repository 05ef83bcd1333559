// What the fuzz targets share: the library reads and writes only named
// files, so each input goes through a private folder of the process; and no
// sound output, so nothing but the input decides what happens.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace corvane::fuzz {

using Bytes = std::string_view;

// A folder under TMPDIR (or in memory), made once per process and removed
// when it ends.
class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // Writes `bytes` to `name` in the folder and returns the file's UTF-16 path.
  std::u16string Write(const std::string& name, Bytes bytes) const;
  std::u16string PathOf(const std::string& name) const;

 private:
  std::filesystem::path path_;
};

// Makes every waveOutOpen fail, as on a machine without sound output.
void UseNoOutputDevice();

std::string ReadFile(const std::filesystem::path& path);

// Stops the run with a message when a property of the input does not hold:
// the fuzzer keeps the input that broke it.
void Check(bool holds, const char* what);

std::uint32_t Le32(const char* bytes);
std::uint16_t Le16(const char* bytes);

}  // namespace corvane::fuzz
