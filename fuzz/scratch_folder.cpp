/*
 * Gives the fuzz targets a folder on disk that lives as long as its object, and a check that ends
 * the process when a property fails. A target stores its input with Write and hands the returned
 * UTF-16 path to the reader; reusing a name replaces the earlier input.
 */
#include "scratch_folder.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "platform/posix/wave_device.h"

namespace corvane::fuzz {

namespace {

// Memory-backed when the machine has it: on ext4 every rename over an
// existing file starts a writeback, which makes a run thirty times slower.
std::filesystem::path ScratchRoot() {
  if (std::getenv("TMPDIR") == nullptr && std::filesystem::is_directory("/dev/shm")) return "/dev/shm";
  return std::filesystem::temp_directory_path();
}

}  // namespace

ScratchFolder::ScratchFolder() {
  std::string pattern = (ScratchRoot() / "corvane-fuzz-XXXXXX").string();
  // mkdtemp writes the unique name over the Xs in place, so pattern is the real path only
  // afterwards.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a scratch folder");
  path_ = pattern;
}

ScratchFolder::~ScratchFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::u16string ScratchFolder::Write(const std::string& name, Bytes bytes) const {
  // The stream is a temporary, closed when this statement ends, so the file is complete before its
  // path is returned.
  std::ofstream(path_ / name, std::ios::binary | std::ios::trunc)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return PathOf(name);
}

std::u16string ScratchFolder::PathOf(const std::string& name) const { return (path_ / name).u16string(); }

void UseNoOutputDevice() {
  platform::SetDeviceOpener([](const platform::OpenRequest&, platform::BlockDone,
                               std::unique_ptr<platform::WaveDevice>&) { return MMSYSERR_NODRIVER; });
}

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void Check(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "property broken: %s\n", what);
  // Unlike assert, this also stops a build with NDEBUG.
  std::abort();
}

// The caller must make sure four bytes are there; they need not be aligned.
std::uint32_t Le32(const char* bytes) {
  std::uint32_t value;
  std::memcpy(&value, bytes, 4);  // little-endian host, as the library assumes
  return value;
}

std::uint16_t Le16(const char* bytes) {
  std::uint16_t value;
  std::memcpy(&value, bytes, 2);
  return value;
}

}  // namespace corvane::fuzz
