// Files on Windows: UTF-16 names reach the system as they are, a finished
// file replaces the old one, and the reader's size checks see the file's
// real length.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <io.h>
#include <malloc.h>

#include <cstdio>
#include <cstring>

#include "platform/file.h"
#include "sound/wave_sound.h"
#include "test_files.h"

namespace corvane::test {
namespace {

namespace fs = std::filesystem;

// A sound without a sample buffer compares as empty Bytes; the null pointer never reaches the
// pointer-and-length constructor.
Bytes Samples(const CWaveSound& sound) {
  return sound.samples == nullptr ? Bytes{}
                                  : Bytes(reinterpret_cast<const char*>(sound.samples), sound.sampleBytes);
}

// Counts the direct entries of `dir`; the `{}` is a default-constructed iterator, which marks the
// end. After a save into a folder that held one file the tests expect 1, so a temporary left
// behind would show as 2.
std::size_t Entries(const fs::path& dir) {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), {}));
}

// A sound holding `data` with the header of a 16-bit mono 44100 Hz file.
void Fill(CWaveSound& sound, const Bytes& data) {
  // These 36 bytes run from "RIFF" through the 16-byte format body. The data chunk's 8-byte head
  // is left out, since the samples and their length have fields of their own.
  std::memcpy(&sound.header, CanonicalWave(1, 44100, 16, "").data(), 36);
  // malloc(0) may return null, so empty data still asks for one byte; sampleBytes below records
  // the true length, 0.
  sound.samples = static_cast<std::uint8_t*>(std::malloc(std::max<std::size_t>(1, data.size())));
  std::memcpy(sound.samples, data.data(), data.size());
  sound.sampleBytes = static_cast<std::uint32_t>(data.size());
}

TEST(WindowsFiles, NamesOutsideTheBasicPlaneLoadAndSave) {
  TempDir dir;
  const fs::path in = dir.path() / L"\U0001F3B5 caf\u00e9.wav";
  const fs::path out = dir.path() / L"\u6c34.wav";
  const Bytes data = Pattern(20);
  // U+1F3B5 takes two UTF-16 units, D83C DFB5. Writing the input with _wfopen keeps the library
  // out of the setup, so Load has to find a name that it had no part in making.
  std::FILE* file = _wfopen(in.c_str(), L"wb");
  ASSERT_NE(file, nullptr);
  const Bytes wave = CanonicalWave(1, 8000, 8, data);
  std::fwrite(wave.data(), 1, wave.size(), file);
  std::fclose(file);

  CWaveSound sound;
  ASSERT_EQ(sound.Load(Utf16(in).c_str()), 1);
  EXPECT_EQ(Samples(sound), data);
  ASSERT_EQ(sound.Save(Utf16(out).c_str()), 1);
  EXPECT_EQ(ReadAll(out), CanonicalWave(1, 8000, 8, data));
}

TEST(WindowsFiles, NullPathsOpenNothing) {
  EXPECT_EQ(platform::FilePath(nullptr), std::nullopt);
  EXPECT_EQ(platform::OpenFile(nullptr, "rb"), nullptr);
  CWaveSound sound;
  EXPECT_EQ(sound.Load(nullptr), 0);
  EXPECT_EQ(sound.Save(nullptr), 0);
}

TEST(WindowsFiles, SaveReplacesAnExistingFileAndLeavesNoTemporary) {
  TempDir dir;
  // The old file is longer than the new one (5000 bytes against 48), so a save that wrote over it
  // without cutting it would leave an old tail for the comparison to catch.
  const auto path = dir.Write("out.wav", Pattern(5000));
  CWaveSound sound;
  Fill(sound, "abcd");
  ASSERT_EQ(sound.Save(Utf16(path).c_str()), 1);
  EXPECT_EQ(ReadAll(path), CanonicalWave(1, 44100, 16, "abcd"));
  EXPECT_EQ(Entries(dir.path()), 1u);
}

// Windows refuses to replace a file that another program holds open without
// sharing its deletion; the old file must then stay as it was.
TEST(WindowsFiles, FailedReplacementLeavesTheOldFileAndNoTemporary) {
  TempDir dir;
  const Bytes old = Pattern(300);
  const auto path = dir.Write("out.wav", old);
  std::FILE* holder = _wfopen(path.c_str(), L"rb");
  ASSERT_NE(holder, nullptr);
  CWaveSound sound;
  Fill(sound, Pattern(1000));
  EXPECT_EQ(sound.Save(Utf16(path).c_str()), 0);
  // The holder stays open until Save has returned, so the name is held for the whole attempt.
  std::fclose(holder);
  EXPECT_EQ(ReadAll(path), old);
  EXPECT_EQ(Entries(dir.path()), 1u);
}

TEST(WindowsFiles, CreateNewFileRefusesAnExistingName) {
  TempDir dir;
  const auto path = dir.Write("taken.wav", "old");
  // A refusal must also leave the contents alone: opening with truncation and then failing would
  // pass this line but not the next.
  EXPECT_EQ(platform::CreateNewFile(path), -1);
  EXPECT_EQ(ReadAll(path), "old");
  const int fresh = platform::CreateNewFile(dir.path() / "fresh.wav");
  ASSERT_GE(fresh, 0);
  // The count alone would not reveal text mode, where _write still returns 3 while "\n" goes out
  // as two bytes. Reading the file back settles it. The explicit length is needed because the data
  // starts with a zero byte.
  EXPECT_EQ(_write(fresh, "\0\n\r", 3), 3);
  _close(fresh);
  EXPECT_EQ(ReadAll(dir.path() / "fresh.wav"), Bytes("\0\n\r", 3));  // binary: no newline translation
}

TEST(WindowsFiles, BytesLeftCountsFromThePositionOfARegularFileOnly) {
  TempDir dir;
  const auto path = dir.Write("hundred.bin", Pattern(100));
  std::FILE* file = platform::OpenFile(Utf16(path).c_str(), "rb");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(platform::BytesLeft(file), 100u);
  char scratch[30];
  ASSERT_EQ(std::fread(scratch, 1, sizeof scratch, file), sizeof scratch);
  // 100 - 30 = 70. The C runtime may have read further ahead into its buffer, so the answer has to
  // follow the stream's position and not the descriptor's.
  EXPECT_EQ(platform::BytesLeft(file), 70u);
  std::fclose(file);

  std::FILE* device = _wfopen(L"NUL", L"rb");
  ASSERT_NE(device, nullptr);
  // No value means the length is unknown, which differs from 0, nothing left.
  EXPECT_EQ(platform::BytesLeft(device), std::nullopt);
  std::fclose(device);

  int ends[2];
  ASSERT_EQ(_pipe(ends, 256, _O_BINARY), 0);
  // The stream takes over ends[0], so fclose closes it; only ends[1] remains for _close.
  std::FILE* pipe = _fdopen(ends[0], "rb");
  EXPECT_EQ(platform::BytesLeft(pipe), std::nullopt);
  std::fclose(pipe);
  _close(ends[1]);
}

TEST(WindowsFiles, ReaderMemoryIsBoundedByTheFileNotByItsSizeFields) {
  TempDir dir;
  // The data chunk claims 0xFFFFFFF0 bytes, almost 4 GiB, while only 700 - 44 = 656 follow the 44
  // bytes of headers.
  const Bytes file = Riff(
      Chunk("fmt ", FormatBody(1, 44100, 16)) + "data" + Le32(0xFFFFFFF0) + Pattern(700 - 44), 0xFFFFFFFF);
  CWaveSound sound;
  sound.Load(Utf16(dir.Write("in.wav", file)).c_str());
  EXPECT_EQ(sound.sampleBytes, 700u - 44);
  // _msize gives the size of the heap block itself. The bound leaves room above 656 bytes for
  // rounding or growth, but none for a buffer sized by the chunk's claim.
  EXPECT_LT(_msize(sound.samples), 4096u);
}

}  // namespace
}  // namespace corvane::test
