/*
 * Builds WAVE files in memory as byte strings and gives tests a folder to put them in. Le16 is the
 * base: Le32 and Le64 split down to it, chunks and format bodies are joined from them, and Riff or
 * Riff64 puts the outer sizes around the chunks. TempDir writes such bytes to disk, and ReadAll
 * brings a file back whole for comparison.
 */
#include "test_files.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

namespace corvane::test {

Bytes Le16(std::uint16_t value) {
  // Low byte first: 44100 is 0xAC44 and becomes the bytes 44 AC.
  return {static_cast<char>(value & 0xFF), static_cast<char>(value >> 8)};
}

Bytes Le32(std::uint32_t value) { return Le16(value & 0xFFFF) + Le16(value >> 16); }

Bytes Chunk(const std::string& id, const Bytes& body, bool pad) {
  // The size counts the body alone, not the pad: with a four-letter id, a 3-byte body is stored
  // with size 3 and takes 12 bytes in all.
  Bytes chunk = id + Le32(static_cast<std::uint32_t>(body.size())) + body;
  if (pad && body.size() % 2 == 1) chunk += '\0';
  return chunk;
}

Bytes FormatBody(int channels, std::uint32_t rate, int bits, int tag, const Bytes& extension) {
  // Bytes in one frame of all channels: 2 channels of 16 bits give 4, so 22050 Hz makes a byte
  // rate of 88200.
  const int align = channels * bits / 8;
  return Le16(static_cast<std::uint16_t>(tag)) + Le16(static_cast<std::uint16_t>(channels)) +
         Le32(rate) + Le32(rate * static_cast<std::uint32_t>(align)) +
         Le16(static_cast<std::uint16_t>(align)) + Le16(static_cast<std::uint16_t>(bits)) +
         extension;
}

Bytes Le64(std::uint64_t value) {
  return Le32(static_cast<std::uint32_t>(value)) + Le32(static_cast<std::uint32_t>(value >> 32));
}

Bytes ExtensibleFormatBody(int channels, std::uint32_t rate, int bits, int validBits, std::uint32_t channelMask,
                           std::uint16_t subFormatTag) {
  // The length is given because the bytes include zeros, at which a plain C string would end. With
  // the 2, 4 and 2 bytes that go before them, these 14 make up the 22 announced below.
  const Bytes guidTail("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 14);
  return FormatBody(channels, rate, bits, 0xFFFE,
                    Le16(22) + Le16(static_cast<std::uint16_t>(validBits)) + Le32(channelMask) + Le16(subFormatTag) +
                        guidTail);
}

Bytes Riff64(const Bytes& before, const Bytes& data, const Bytes& after, const std::string& id) {
  const Bytes dataChunk = "data" + Le32(0xFFFFFFFF) + data + (data.size() % 2 ? Bytes(1, '\0') : "");
  // The first eight bytes only hold the place of the RIFF size, which depends on this body's
  // length (28); they are cut off below and the real size goes in.
  const Bytes ds64Body = Le64(0) + Le64(data.size()) + Le64(0) + Le32(0);
  const std::uint64_t riffSize = 4 + 8 + ds64Body.size() + before.size() + dataChunk.size() + after.size();
  return id + Le32(0xFFFFFFFF) + "WAVE" + "ds64" + Le32(static_cast<std::uint32_t>(ds64Body.size())) +
         Le64(riffSize) + ds64Body.substr(8) + before + dataChunk + after;
}

Bytes Riff(const Bytes& chunks, std::int64_t riffSize) {
  const auto size = riffSize >= 0 ? static_cast<std::uint32_t>(riffSize)
                                  : static_cast<std::uint32_t>(4 + chunks.size());
  return "RIFF" + Le32(size) + "WAVE" + chunks;
}

Bytes CanonicalWave(int channels, std::uint32_t rate, int bits, const Bytes& data) {
  return Riff(Chunk("fmt ", FormatBody(channels, rate, bits)) + Chunk("data", data));
}

Bytes Pattern(std::size_t count, unsigned seed) {
  Bytes bytes(count, '\0');
  for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<char>((i * 7 + seed) % 251);
  return bytes;
}

platform::PathString Utf16(const std::filesystem::path& path) { return path.string<platform::PathChar>(); }

std::filesystem::path BuiltFile(const std::string& utf8) {
  return std::filesystem::absolute(std::u8string(utf8.begin(), utf8.end())).make_preferred();
}

Bytes ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened reads as empty, the same as one with nothing in it.
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

namespace {

std::filesystem::path SuitesFolder() {
  const char* root = std::getenv("CORVANE_TEST_TMP");
  return root != nullptr ? root : std::filesystem::temp_directory_path();
}

}  // namespace

TempDir::TempDir() : TempDir(SuitesFolder()) {}

TempDir::TempDir(const std::filesystem::path& folder) {
  // Absolute, as the tests hand these paths to programs run in other folders.
  const std::filesystem::path base = std::filesystem::absolute(folder);
  std::filesystem::create_directories(base);
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    path_ = base / ("corvane-" + std::to_string(random()));
    // False means the name is taken, so another number is tried; other errors throw.
    if (std::filesystem::create_directory(path_)) return;
  }
  throw std::runtime_error("no temporary folder");
}

TempDir::~TempDir() {
  // Errors go into a code, since an exception leaving a destructor would end the program.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::filesystem::path TempDir::Write(const std::string& name, const Bytes& contents) const {
  const auto file = path_ / name;
  // The unnamed stream closes at the end of this statement, so the file is complete when its path
  // is returned.
  std::ofstream(file, std::ios::binary).write(contents.data(), static_cast<std::streamsize>(contents.size()));
  return file;
}

std::error_code TempDir::WriteSparse(const std::string& name, const Bytes& head, std::uint64_t zeroBytes) const {
  std::error_code error;
  std::filesystem::resize_file(Write(name, head), head.size() + zeroBytes, error);
  return error;
}

bool HaveTool(const std::string& name) {
  return Shell("command -v " + name + " >/dev/null 2>&1");
}

bool Shell(const std::string& command) { return std::system(command.c_str()) == 0; }

}  // namespace corvane::test
