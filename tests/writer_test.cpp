// Save: the header it declares, the bytes after it, and what a failing
// write leaves behind.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "sound/wave_sound.h"
#include "test_device.h"
#include "test_files.h"

namespace corvane::test {
namespace {

// A sound holding `data` behind the 36 header bytes of `file`, as Load leaves it.
void Fill(CWaveSound& sound, const Bytes& file, const Bytes& data) {
  std::memcpy(&sound.header, file.data(), std::min<std::size_t>(36, file.size()));
  sound.samples = static_cast<std::uint8_t*>(std::malloc(std::max<std::size_t>(1, data.size())));
  std::memcpy(sound.samples, data.data(), data.size());
  sound.sampleBytes = static_cast<std::uint32_t>(data.size());
}

struct HeaderCase {
  const char* name;
  Bytes sourceHeader;  // what the sound was loaded from; empty for a sound never loaded
  int channels;
  std::uint32_t rate;
  int bits;
};
void PrintTo(const HeaderCase& c, std::ostream* os) { *os << c.name; }

class WriterHeaderTest : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(WriterHeaderTest, DeclaresTheSoundsOwnFormatOrTheDefault) {
  const HeaderCase& c = GetParam();
  for (const Bytes& data : {Pattern(10), Pattern(7), Bytes{}}) {
    TempDir dir;
    CWaveSound sound;
    Fill(sound, c.sourceHeader, data);
    const auto path = dir.path() / "out.wav";
    ASSERT_EQ(sound.Save(Utf16(path).c_str()), 1);
    const int align = c.channels * c.bits / 8;
    const Bytes pad = data.size() % 2 ? Bytes(1, '\0') : Bytes{};
    const auto size = static_cast<std::uint32_t>(data.size());
    const Bytes expected = "RIFF" + Le32(36 + size + size % 2) + "WAVEfmt " + Le32(16) + Le16(1) +
                           Le16(c.channels) + Le32(c.rate) + Le32(c.rate * align) + Le16(align) +
                           Le16(c.bits) + "data" + Le32(size) + data + pad;
    EXPECT_EQ(ReadAll(path), expected) << data.size() << " bytes";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Formats, WriterHeaderTest,
    ::testing::Values(
        HeaderCase{"Mono16", CanonicalWave(1, 44100, 16, ""), 1, 44100, 16},
        HeaderCase{"Stereo8At22050", CanonicalWave(2, 22050, 8, ""), 2, 22050, 8},
        HeaderCase{"Stereo16At48000", CanonicalWave(2, 48000, 16, ""), 2, 48000, 16},
        HeaderCase{"TwentyFourBit", CanonicalWave(3, 96000, 24, ""), 3, 96000, 24},
        HeaderCase{"NeverLoaded", "", 1, 44100, 16},
        HeaderCase{"NotWave", "RIFF" + Le32(0) + "AVI " + CanonicalWave(2, 8000, 8, "").substr(12), 1, 44100, 16},
        HeaderCase{"NotPcm", Riff(Chunk("fmt ", FormatBody(2, 8000, 32, 3))), 1, 44100, 16},
        HeaderCase{"NoChannels", CanonicalWave(0, 8000, 8, ""), 1, 44100, 16},
        HeaderCase{"NegativeBits", Riff(Chunk("fmt ", FormatBody(2, 8000, -8))), 1, 44100, 16}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Writer, BlockAlignmentIsCutToSixteenBitsAsTheDeviceSeesIt) {
  TempDir dir;
  CWaveSound sound;
  Fill(sound, CanonicalWave(4096, 1000, 128, ""), "");
  const auto path = dir.path() / "out.wav";
  ASSERT_EQ(sound.Save(Utf16(path).c_str()), 1);
  const Bytes header = ReadAll(path);
  // 4096 × 128 / 8 = 65536, which its 16-bit field holds as 0.
  EXPECT_EQ(header.substr(28, 6), Le32(0) + Le16(0));
}

TEST(Writer, ReadsBackEveryLength) {
  TestOutput output;
  TempDir dir;
  for (std::size_t length : {0, 1, 2, 3, 7, 8, 9, 10, 100, 4097}) {
    CWaveSound sound;
    const Bytes data = Pattern(length, static_cast<unsigned>(length));
    Fill(sound, CanonicalWave(1, 44100, 16, ""), data);
    const auto path = dir.path() / "round.wav";
    ASSERT_EQ(sound.Save(Utf16(path).c_str()), 1);
    CWaveSound back;
    ASSERT_EQ(back.Load(Utf16(path).c_str()), 1);
    EXPECT_EQ(Bytes(reinterpret_cast<char*>(back.samples), back.sampleBytes), data) << length;
  }
}

TEST(Writer, ReplacesAnExistingFile) {
  TempDir dir;
  const auto path = dir.Write("out.wav", Pattern(5000));
  CWaveSound sound;
  Fill(sound, CanonicalWave(1, 44100, 16, ""), "abcd");
  ASSERT_EQ(sound.Save(Utf16(path).c_str()), 1);
  EXPECT_EQ(ReadAll(path).size(), 48u);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(Writer, UnopenablePathsWriteNothing) {
  TempDir dir;
  CWaveSound sound;
  Fill(sound, CanonicalWave(1, 44100, 16, ""), "abcd");
  const char16_t lone[] = {u'x', 0xD800, 0};
  EXPECT_EQ(sound.Save(nullptr), 0);
  EXPECT_EQ(sound.Save(lone), 0);
  EXPECT_EQ(sound.Save(Utf16(dir.path() / "missing" / "out.wav").c_str()), 0);
  EXPECT_EQ(sound.Save(Utf16(dir.path()).c_str()), 0);  // a folder, not a file
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 0);
}

// Writes under a file-size limit in a child process, so the limit stays there.
int SaveUnderSizeLimit(const CWaveSound& sound, const std::filesystem::path& path, rlim_t limit) {
  const pid_t child = fork();
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    const rlimit cap{limit, limit};
    setrlimit(RLIMIT_FSIZE, &cap);
    _exit(sound.Save(Utf16(path).c_str()));
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(Writer, FailedWriteLeavesTheOldFileAndNoTemporary) {
  TempDir dir;
  const Bytes old = Pattern(300);
  const auto path = dir.Write("out.wav", old);
  CWaveSound sound;
  Fill(sound, CanonicalWave(1, 44100, 16, ""), Pattern(1 << 20));
  for (rlim_t limit : {rlim_t{0}, rlim_t{20}, rlim_t{44}, rlim_t{4096}, rlim_t{(1 << 20) + 43}}) {
    EXPECT_EQ(SaveUnderSizeLimit(sound, path, limit), 0) << limit;
    EXPECT_EQ(ReadAll(path), old);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
  }
  EXPECT_EQ(SaveUnderSizeLimit(sound, path, (1 << 20) + 44), 1);
  EXPECT_EQ(ReadAll(path).size(), (1u << 20) + 44);
}

// What the library writes, real tools read with the same samples.
TEST(Writer, PeersReadWhatItWrites) {
  const bool sox = HaveTool("soxi") && HaveTool("sox");
  const bool python = HaveTool("python3");
  if (!sox && !python) GTEST_SKIP() << "neither sox nor python3 is installed";
  struct Format {
    int channels;
    std::uint32_t rate;
    int bits;
    std::size_t bytes;
  };
  for (const Format& f : {Format{1, 44100, 16, 882}, Format{2, 22050, 8, 441 * 2 + 1}, Format{2, 48000, 16, 4800}}) {
    TempDir dir;
    CWaveSound sound;
    const Bytes data = Pattern(f.bytes, 11);
    Fill(sound, CanonicalWave(f.channels, f.rate, f.bits, ""), data);
    const auto path = dir.path() / "out.wav";
    ASSERT_EQ(sound.Save(Utf16(path).c_str()), 1);
    const std::string file = "'" + path.string() + "'";
    const std::string raw = "'" + (dir.path() / "out.raw").string() + "'";
    const std::size_t frames = f.bytes / (f.channels * f.bits / 8);
    const Bytes whole = data.substr(0, frames * f.channels * f.bits / 8);
    if (sox) {
      EXPECT_TRUE(Shell("soxi " + file + " >/dev/null 2>&1"));
      EXPECT_TRUE(Shell("test \"$(soxi -c " + file + ")\" = " + std::to_string(f.channels) +
                        " && test \"$(soxi -r " + file + ")\" = " + std::to_string(f.rate) +
                        " && test \"$(soxi -b " + file + ")\" = " + std::to_string(f.bits)));
      ASSERT_TRUE(Shell("sox -V1 " + file + " -t raw " + raw));
      EXPECT_EQ(ReadAll(dir.path() / "out.raw"), whole);
    }
    if (python) {
      ASSERT_TRUE(Shell("python3 -c \"import wave,sys; w=wave.open(sys.argv[1]); "
                        "assert (w.getnchannels(),w.getframerate(),w.getsampwidth()*8)==(" +
                        std::to_string(f.channels) + "," + std::to_string(f.rate) + "," +
                        std::to_string(f.bits) + "); open(sys.argv[2],'wb').write(w.readframes(w.getnframes()))\" " +
                        file + " " + raw));
      EXPECT_EQ(ReadAll(dir.path() / "out.raw"), whole);
    }
  }
}

}  // namespace
}  // namespace corvane::test
