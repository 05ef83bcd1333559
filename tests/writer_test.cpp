// Save: the header it declares, the bytes after it, and what a failing
// write leaves behind.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "platform/output_file.h"
#include "sound/wave_sound.h"
#include "test_device.h"
#include "test_files.h"

namespace corvane::test {
namespace {

// A sound holding `data` behind the 36 header bytes of `file`, as Load leaves it.
void Fill(CWaveSound& sound, const Bytes& file, const Bytes& data) {
  // An empty `file` copies nothing and leaves the header as a new sound has it, which is the
  // never-loaded case. Otherwise the copy stops before the data chunk.
  std::memcpy(&sound.header, file.data(), std::min<std::size_t>(36, file.size()));
  // One byte at least, because malloc(0) may return null; sampleBytes keeps the real length.
  sound.samples = static_cast<std::uint8_t*>(std::malloc(std::max<std::size_t>(1, data.size())));
  std::memcpy(sound.samples, data.data(), data.size());
  sound.sampleBytes = static_cast<std::uint32_t>(data.size());
}

// Pairs a source header with the format Save must declare for it. The two differ where the source
// cannot be used: the expected values are then mono, 44100 Hz and 16 bits, whatever the source
// said.
struct HeaderCase {
  // Becomes part of the test's name, so it must be unique among the cases and hold only letters,
  // digits or underscores.
  const char* name;
  Bytes sourceHeader;  // what the sound was loaded from; empty for a sound never loaded
  int channels;
  std::uint32_t rate;
  int bits;
};
// googletest finds this by argument-dependent lookup and prints the name in place of the struct's
// raw bytes.
void PrintTo(const HeaderCase& c, std::ostream* os) { *os << c.name; }

class WriterHeaderTest : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(WriterHeaderTest, DeclaresTheSoundsOwnFormatOrTheDefault) {
  const HeaderCase& c = GetParam();
  // An even length, an odd one that needs a pad byte, and none at all.
  for (const Bytes& data : {Pattern(10), Pattern(7), Bytes{}}) {
    TempDir dir;
    CWaveSound sound;
    Fill(sound, c.sourceHeader, data);
    const auto path = dir.path() / "out.wav";
    ASSERT_EQ(sound.Save(Utf16(path).c_str()), 1);
    // Bytes in one frame: 3 channels of 24 bits make 3 * 24 / 8 = 9, and 96000 such frames a
    // second give a byte rate of 864000.
    const int align = c.channels * c.bits / 8;
    const Bytes pad = data.size() % 2 ? Bytes(1, '\0') : Bytes{};
    const auto size = static_cast<std::uint32_t>(data.size());
    // The pad counts in the RIFF size but not in the data size. For 7 bytes of data the RIFF size
    // is 36 + 7 + 1 = 44, the data size stays 7, and the whole file has 52 bytes.
    const Bytes expected = "RIFF" + Le32(36 + size + size % 2) + "WAVEfmt " + Le32(16) + Le16(1) +
                           Le16(c.channels) + Le32(c.rate) + Le32(c.rate * align) + Le16(align) +
                           Le16(c.bits) + "data" + Le32(size) + data + pad;
    EXPECT_EQ(ReadAll(path), expected) << data.size() << " bytes";
  }
}

// The first four cases hold a usable PCM format, which must be kept. The other five have no
// header, the wrong form type, a format other than PCM, no channels or negative bits, and each
// falls back to the default. Mono16 equals that default, so the three after it are what show that
// a format is kept.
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
  // Offset 28 holds the 4-byte byte rate and offset 32 the 2-byte alignment. The rate has to be
  // worked out from the cut alignment, 1000 * 0 = 0, and not from 65536.
  const Bytes header = ReadAll(path);
  // 4096 × 128 / 8 = 65536, which its 16-bit field holds as 0.
  EXPECT_EQ(header.substr(28, 6), Le32(0) + Le16(0));
}

TEST(Writer, ReadsBackEveryLength) {
  TestOutput output;
  TempDir dir;
  // The odd lengths are saved with a pad byte and, at 2 bytes a frame, end in half a frame.
  for (std::size_t length : {0, 1, 2, 3, 7, 8, 9, 10, 100, 4097}) {
    CWaveSound sound;
    const Bytes data = Pattern(length, static_cast<unsigned>(length));
    Fill(sound, CanonicalWave(1, 44100, 16, ""), data);
    const auto path = dir.path() / "round.wav";
    ASSERT_EQ(sound.Save(Utf16(path).c_str()), 1);
    CWaveSound back;
    ASSERT_EQ(back.Load(Utf16(path).c_str()), 1);
    // Neither the pad nor the half frame may change the result: 7 bytes are stored as 8 and must
    // come back as 7.
    EXPECT_EQ(Bytes(reinterpret_cast<char*>(back.samples), back.sampleBytes), data) << length;
  }
}

TEST(Writer, ReplacesAnExistingFile) {
  TempDir dir;
  const auto path = dir.Write("out.wav", Pattern(5000));
  CWaveSound sound;
  Fill(sound, CanonicalWave(1, 44100, 16, ""), "abcd");
  ASSERT_EQ(sound.Save(Utf16(path).c_str()), 1);
  // 44 header bytes and 4 of data; nothing of the old 5000 is left.
  EXPECT_EQ(ReadAll(path).size(), 48u);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

// While the mix is written, none but its owner may open it: it may be
// about to replace a file others may not read. Once it stands under its
// name it has the mode of the file it replaced, or a new file's.
// While it is written, the mix has no name anyone could open it by (or,
// where the file system makes no unnamed files, a name only its owner may
// open); once in place it has the old file's mode, or a new file's.
TEST(Writer, TheMixIsTheOwnersAloneUntilItHasItsFinalMode) {
  TempDir dir;
  const mode_t mask = umask(022);
  umask(mask);
  const auto secret = dir.Write("secret.wav", Pattern(100));
  ASSERT_EQ(chmod(secret.c_str(), 0640), 0);
  for (const auto& path : {secret, dir.path() / "new.wav"}) {
    SCOPED_TRACE(path.filename().string());
    platform::OutputFile output(Utf16(path).c_str());
    ASSERT_TRUE(output.writable());
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
      if (entry.path().filename().string().find(".wav.") == std::string::npos) continue;
      struct stat temporary {};
      ASSERT_EQ(stat(entry.path().c_str(), &temporary), 0);
      EXPECT_EQ(temporary.st_mode & 07077, path == secret ? 0000u : (0666u & ~mask & 07077)) << entry.path();
    }
    ASSERT_TRUE(output.Commit());
    struct stat written {};
    ASSERT_EQ(stat(path.c_str(), &written), 0);
    EXPECT_EQ(written.st_mode & 07777, path == secret ? 0640u : (0666u & ~mask));
  }
}

// An unnamed mix is linked by its descriptor where the kernel allows it, and
// through /proc where it does not: to a process without a capability that
// is not the one that opened it, as it was then. A child that opens the mix
// as root and then becomes another user is refused the first way.
TEST(Writer, AMixItsDescriptorMayNotLinkIsCommittedThroughProc) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to become another user once the mix is open";
  TempDir dir(std::filesystem::temp_directory_path());  // which the other user reaches, as a build tree may not be
  ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
  const auto path = dir.path() / "mixed.wav";
  const pid_t child = fork();
  if (child == 0) {
    umask(0);  // so that the other user may link root's file
    platform::OutputFile output(Utf16(path).c_str(), platform::Staging::CommitFirst);
    const platform::ConstBuffer piece{"mix", 3};
    const bool written = output.Write({&piece, 1});
    constexpr id_t kNobody = 65534;
    if (setresgid(kNobody, kNobody, kNobody) != 0 || setresuid(kNobody, kNobody, kNobody) != 0) _exit(2);
    _exit(written && output.Commit() ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(ReadAll(path), "mix");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(Writer, UnopenablePathsWriteNothing) {
  TempDir dir;
  CWaveSound sound;
  Fill(sound, CanonicalWave(1, 44100, 16, ""), "abcd");
  // A high surrogate with no low one after it is not valid UTF-16, so there is no file name to
  // convert it to.
  const char16_t lone[] = {u'x', 0xD800, 0};
  EXPECT_EQ(sound.Save(nullptr), 0);
  EXPECT_EQ(sound.Save(lone), 0);
  // Save does not create a missing parent folder.
  EXPECT_EQ(sound.Save(Utf16(dir.path() / "missing" / "out.wav").c_str()), 0);
  EXPECT_EQ(sound.Save(Utf16(dir.path()).c_str()), 0);  // a folder, not a file
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 0);
}

// Writes under a file-size limit in a child process, so the limit stays there.
int SaveUnderSizeLimit(const CWaveSound& sound, const std::filesystem::path& path, rlim_t limit) {
  // The child gets its own copy of the sound. The limit needs a process of its own because an
  // unprivileged process cannot raise a hard limit again once it is lowered.
  const pid_t child = fork();
  if (child == 0) {
    // Going over the limit raises SIGXFSZ, which by default kills the process. With the signal
    // ignored, the write fails with an error instead and Save can clean up.
    signal(SIGXFSZ, SIG_IGN);
    const rlimit cap{limit, limit};
    setrlimit(RLIMIT_FSIZE, &cap);
    // _exit skips the exit handlers and the stdio buffers copied from the test process. The exit
    // status carries Save's own 0 or 1.
    _exit(sound.Save(Utf16(path).c_str()));
  }
  int status = 0;
  waitpid(child, &status, 0);
  // A child killed by a signal gives -1, so a crash is not mistaken for a save that failed in good
  // order.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(Writer, FailedWriteLeavesTheOldFileAndNoTemporary) {
  TempDir dir;
  const Bytes old = Pattern(300);
  const auto path = dir.Write("out.wav", old);
  CWaveSound sound;
  Fill(sound, CanonicalWave(1, 44100, 16, ""), Pattern(1 << 20));
  // The limits stop the write before the first byte, inside the header, right after it, inside the
  // samples, and one byte short of the end: the file needs 1048576 + 44 = 1048620 bytes.
  for (rlim_t limit : {rlim_t{0}, rlim_t{20}, rlim_t{44}, rlim_t{4096}, rlim_t{(1 << 20) + 43}}) {
    EXPECT_EQ(SaveUnderSizeLimit(sound, path, limit), 0) << limit;
    EXPECT_EQ(ReadAll(path), old);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
  }
  // One byte more is exactly enough, which shows that the failures above came from the limit.
  EXPECT_EQ(SaveUnderSizeLimit(sound, path, (1 << 20) + 44), 1);
  EXPECT_EQ(ReadAll(path).size(), (1u << 20) + 44);
}

// What the library writes, real tools read without a word of complaint, with
// the format it declares and the same samples (whole frames of them).
struct PeerFormat {
  const char* name;
  int channels;
  std::uint32_t rate;
  int bits;
  // Need not be a whole number of frames: 441 * 2 + 1 = 883 leaves one byte of a 2-byte frame
  // over.
  std::size_t bytes;
};
void PrintTo(const PeerFormat& c, std::ostream* os) { *os << c.name; }

// A shell command that exits 0 only when the tool reads `file` quietly, finds
// the format, and writes its raw sample bytes to `raw`; `err` takes its words.
using PeerCheck = std::string (*)(const PeerFormat& f, const std::string& file, const std::string& raw,
                                  const std::string& err);

struct PeerReader {
  const char* name;
  const char* tool;
  PeerCheck check;
};
void PrintTo(const PeerReader& c, std::ostream* os) { *os << c.name; }

// Ends a command so that it passes only if it exits 0 and its error file stays empty; a tool that
// warns but succeeds still fails. The file remains for the test's failure message.
std::string Quiet(const std::string& err) { return " 2>" + err + " && test ! -s " + err; }

// ffmpeg notes that a plain PCM format chunk names no channel layout, for
// every such file, whoever wrote it; anything else it says is a complaint.
std::string QuietButForTheLayout(const std::string& err) {
  // grep -v prints every line except the layout note, so any other output makes the string
  // non-empty and the test fail.
  return " 2>" + err + " && test -z \"$(grep -v 'Guessed Channel Layout' " + err + ")\"";
}

std::string SoxReads(const PeerFormat& f, const std::string& file, const std::string& raw, const std::string& err) {
  // The steps are joined with &&, so the first mismatch ends the chain. The samples are written
  // out only after channels, rate and bits have matched.
  return "soxi " + file + " >/dev/null" + Quiet(err) + " && test \"$(soxi -c " + file + ")\" = " +
         std::to_string(f.channels) + " && test \"$(soxi -r " + file + ")\" = " + std::to_string(f.rate) +
         " && test \"$(soxi -b " + file + ")\" = " + std::to_string(f.bits) + " && sox -V2 " + file + " -t raw " +
         raw + Quiet(err);
}

std::string FfmpegReads(const PeerFormat& f, const std::string& file, const std::string& raw,
                        const std::string& err) {
  // The line ffprobe should print, such as "pcm_s16le,44100,1,16". Every width but 8 is taken as
  // 16-bit, so a format of another width would need its own codec name here.
  const std::string stream = std::string(f.bits == 8 ? "pcm_u8" : "pcm_s16le") + "," + std::to_string(f.rate) +
                             "," + std::to_string(f.channels) + "," + std::to_string(f.bits);
  // `-c copy -f data` passes the packets on without decoding them, so `raw` receives the bytes as
  // the file stores them.
  return "test \"$(ffprobe -v warning -select_streams a:0 -show_entries "
         "stream=codec_name,sample_rate,channels,bits_per_sample -of csv=p=0 " +
         file + " 2>" + err + ")\" = " + stream + " && test -z \"$(grep -v 'Guessed Channel Layout' " + err +
         ")\" && ffmpeg -v warning -i " + file + " -map 0:a -c copy -f data " + raw + QuietButForTheLayout(err);
}

std::string PythonReads(const PeerFormat& f, const std::string& file, const std::string& raw,
                        const std::string& err) {
  // The script stands in double quotes for the shell, so its own strings must use single ones. `-W
  // error` turns Python warnings into failures, and getsampwidth counts bytes, hence the * 8.
  return "python3 -W error -c \"import wave,sys; w=wave.open(sys.argv[1]); "
         "assert (w.getnchannels(),w.getframerate(),w.getsampwidth()*8)==(" +
         std::to_string(f.channels) + "," + std::to_string(f.rate) + "," + std::to_string(f.bits) +
         "); o=open(sys.argv[2],'wb'); o.write(w.readframes(w.getnframes())); o.close(); w.close()\" " + file +
         " " + raw + Quiet(err);
}

class PeersReadTest : public ::testing::TestWithParam<std::tuple<PeerFormat, PeerReader>> {};

TEST_P(PeersReadTest, WhatTheWriterWrites) {
  const auto& [f, reader] = GetParam();
  // A missing tool skips its tests, so a run without failures does not mean that every reader was
  // tried.
  if (!HaveTool(reader.tool)) GTEST_SKIP() << reader.tool << " is not installed";
  TempDir dir;
  CWaveSound sound;
  const Bytes data = Pattern(f.bytes, 11);
  Fill(sound, CanonicalWave(f.channels, f.rate, f.bits, ""), data);
  const auto path = dir.path() / "out.wav";
  ASSERT_EQ(sound.Save(Utf16(path).c_str()), 1);
  // Single quotes keep spaces and shell signs in the folder's path literal; a path that itself
  // held a single quote would break the command.
  const auto quote = [&](const char* name) { return "'" + (dir.path() / name).string() + "'"; };
  const bool read = Shell(reader.check(f, quote("out.wav"), quote("out.raw"), quote("err.txt")));
  EXPECT_TRUE(read) << reader.name << " said: " << ReadAll(dir.path() / "err.txt");
  // The frames are all there; a tool may keep a last partial frame or drop it.
  const std::size_t frameBytes = static_cast<std::size_t>(f.channels * f.bits / 8);
  // The integer division drops a partial frame: 883 / 2 * 2 = 882.
  const Bytes frames = data.substr(0, f.bytes / frameBytes * frameBytes);
  const Bytes raw = ReadAll(dir.path() / "out.raw");
  // A pad byte read as a sample fails here: 801 bytes of mono 8-bit sound are stored as 802, and
  // 802 equals neither length.
  EXPECT_TRUE(raw == frames || raw == data) << raw.size() << " of " << data.size() << " bytes";
}

INSTANTIATE_TEST_SUITE_P(
    Tools, PeersReadTest,
    ::testing::Combine(::testing::Values(PeerFormat{"Mono16At44100", 1, 44100, 16, 882},
                                         PeerFormat{"Stereo8At22050Odd", 2, 22050, 8, 441 * 2 + 1},
                                         PeerFormat{"Stereo16At48000", 2, 48000, 16, 4800},
                                         PeerFormat{"Mono8At8000Odd", 1, 8000, 8, 801},
                                         PeerFormat{"Mono16At11025", 1, 11025, 16, 2206},
                                         PeerFormat{"Mono8At32000", 1, 32000, 8, 320},
                                         PeerFormat{"Stereo16At96000", 2, 96000, 16, 3840}),
                       ::testing::Values(PeerReader{"Sox", "sox", SoxReads},
                                         PeerReader{"Ffmpeg", "ffmpeg", FfmpegReads},
                                         PeerReader{"PythonWave", "python3", PythonReads})),
    [](const auto& info) {
      // Gives names such as "Mono16At44100ReadBySox", unique for each pair of format and reader.
      return std::string(std::get<0>(info.param).name) + "ReadBy" + std::get<1>(info.param).name;
    });

}  // namespace
}  // namespace corvane::test
