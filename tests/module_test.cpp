// The shared library as a host sees it: loaded at run time, its two first
// entry points found by name, 999 whatever happens.
#include <gtest/gtest.h>

#include <array>
#include <csignal>
#include <thread>

#include "corvane.h"
#include "module_library.h"
#include "sound/wave_sound.h"
#include "test_files.h"

namespace corvane::test {
namespace {

using WriteFunction = decltype(&CorvaneWrite);
using PlayFunction = decltype(&CorvanePlay);
using platform::PathString;

// Shares one loaded module and its two looked-up functions among the tests, while each test gets a
// `dir` of its own. GoogleTest runs the suite's set-up once for each suite, so again for
// ModuleWriteTest, which derives from this fixture.
class ModuleTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Comes before the load, so that it is in force before any test can play a sound.
    SilenceSoundOutput();
    // A static local is constructed on the first call only, so a second suite's set-up finds the
    // same library, and the pointers taken from it stay valid until the program ends.
    static ModuleLibrary library(CORVANE_MODULE_PATH);
    module = &library;
    // Fatal, so that no function is looked up through a null handle.
    ASSERT_TRUE(module->loaded()) << module->error();
    write = module->Function<WriteFunction>("CorvaneWrite");
    play = module->Function<PlayFunction>("CorvanePlay");
    ASSERT_NE(write, nullptr);
    ASSERT_NE(play, nullptr);
  }

  // In writes the file and returns its path; Out only forms a path and creates nothing, which is
  // why it also serves to name inputs that are missing.
  PathString In(const std::string& name, const Bytes& contents) { return Utf16(dir.Write(name, contents)); }
  PathString Out(const std::string& name) { return Utf16(dir.path() / name); }

  static inline const ModuleLibrary* module = nullptr;  // loaded once, for the whole program
  static inline WriteFunction write = nullptr;
  static inline PlayFunction play = nullptr;
  TempDir dir;
};

Bytes Wave(int channels, std::uint32_t rate, int bits, const Bytes& data) {
  return CanonicalWave(channels, rate, bits, data);
}

Bytes Silence(std::size_t bytes) { return Bytes(bytes, '\0'); }

TEST_F(ModuleTest, ExportsExactlyTheEntryPoints) {
  // The names come back sorted, so the expected list must stay in alphabetical order when an entry
  // point is added. The whole lists are compared, so a name too many fails as well as one too few.
  const auto names = module->ExportedNames();
  if (!names) GTEST_SKIP() << "the exports cannot be listed here (nm is not installed)";
  EXPECT_EQ(*names, (std::vector<std::string>{"CorvaneBatchAdd", "CorvaneBatchAddWithPlan", "CorvaneBatchFree", "CorvaneBatchNew",
                                              "CorvaneBatchRun", "CorvaneCheckSound", "CorvaneMix", "CorvanePlay",
                                              "CorvanePlayReport", "CorvaneVersion", "CorvaneWrite",
                                              "CorvaneWriteReport"}));
}

struct WriteCase {
  const char* name;
  Bytes first;   // empty: the file does not exist
  // Empty has the same meaning here as for `first`. A file that exists but holds no samples is
  // written as Wave(..., "") instead.
  Bytes second;
  Bytes output;  // what CorvaneWrite writes
};
// Lets GoogleTest print the case's name rather than dump the bytes of its files.
void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }

class ModuleWriteTest : public ModuleTest, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(ModuleWriteTest, WritesThisFileAndReturns999) {
  const WriteCase& c = GetParam();
  const auto first = c.first.empty() ? Out("missing1.wav") : In("first.wav", c.first);
  const auto second = c.second.empty() ? Out("missing2.wav") : In("second.wav", c.second);
  // The return value is 999 even when an input is missing, so only the bytes of the output tell
  // the cases apart.
  EXPECT_EQ(write(first.c_str(), second.c_str(), Out("out.wav").c_str()), 999);
  EXPECT_EQ(ReadAll(dir.path() / "out.wav"), c.output);
}

// Four 16-bit samples: 10000, -30000, 16383 and 100. The mask turns the negative value into its
// two's complement bit pattern.
const Bytes kLoud = Le16(10000) + Le16(0xFFFF & -30000) + Le16(16383) + Le16(100);
const Bytes kOther = Le16(10000) + Le16(0) + Le16(16384) + Le16(0x8000);
// Expected from kLoud and kOther sample by sample: 10000 + 10000 = 20000, -30000 + 0 = -30000, and
// 16383 + 16384 = 32767, the largest value that fits. The last pair is not a plain sum: 100 and
// -32768 would add up to -32668, but -32768 is expected.
const Bytes kMixed = Le16(20000) + Le16(0xFFFF & -30000) + Le16(32767) + Le16(0x8000);

// The first file sets the length and format of the output; a second that is missing, unreadable or
// of another format leaves the first alone. Without a usable first the result is an empty 44100 Hz
// mono 16-bit file. The cut at 35 bytes falls one byte before the end of a format chunk that
// starts at 12 and takes 8 + 16 bytes, so its 22050 Hz stereo must not show up in the output. In
// 8-bit samples silence is 0x80, so two silences must give 0x80 again, not their sum.
INSTANTIATE_TEST_SUITE_P(
    Cases, ModuleWriteTest,
    ::testing::Values(
        WriteCase{"SameFormat", Wave(1, 44100, 16, kLoud), Wave(1, 44100, 16, kOther), Wave(1, 44100, 16, kMixed)},
        WriteCase{"SecondLongerIsCut", Wave(1, 44100, 16, kLoud), Wave(1, 44100, 16, kOther + Pattern(20)),
                  Wave(1, 44100, 16, kMixed)},
        WriteCase{"SecondShorterKeepsTheTail", Wave(1, 44100, 16, kLoud + Pattern(10)),
                  Wave(1, 44100, 16, kOther), Wave(1, 44100, 16, kMixed + Pattern(10))},
        // A 16-bit sample split over two data chunks, the second starting at an odd offset of the block.
        WriteCase{"SampleAcrossDataChunksOfOddLength",
                  Riff(Chunk("fmt ", FormatBody(1, 44100, 16)) + Chunk("data", kLoud.substr(0, 3)) +
                       Chunk("data", kLoud.substr(3))),
                  Wave(1, 44100, 16, kOther), Wave(1, 44100, 16, kMixed)},
        WriteCase{"Mono22050KeepsItsRate", Wave(1, 22050, 16, kLoud), Wave(1, 22050, 16, kOther),
                  Wave(1, 22050, 16, kMixed)},
        WriteCase{"StereoSilenceAddsNothing", Wave(2, 48000, 16, Pattern(400)), Wave(2, 48000, 16, Silence(400)),
                  Wave(2, 48000, 16, Pattern(400))},
        WriteCase{"EightBitSilence", Wave(1, 8000, 8, Bytes(9, '\x80')), Wave(1, 8000, 8, Bytes(9, '\x80')),
                  Wave(1, 8000, 8, Bytes(9, '\x80'))},
        WriteCase{"FormatsDifferFirstAlone", Wave(1, 44100, 16, kLoud), Wave(2, 44100, 16, kOther),
                  Wave(1, 44100, 16, kLoud)},
        WriteCase{"SecondMissingFirstAlone", Wave(1, 44100, 16, kLoud), "", Wave(1, 44100, 16, kLoud)},
        WriteCase{"SecondNotWaveFirstAlone", Wave(1, 44100, 16, kLoud), Pattern(200), Wave(1, 44100, 16, kLoud)},
        WriteCase{"FirstMissingEmptyFile", "", Wave(1, 44100, 16, kOther), Wave(1, 44100, 16, "")},
        WriteCase{"FirstCutInsideItsFormatLendsNoFormat", Wave(2, 22050, 8, kLoud).substr(0, 35),
                  Wave(2, 22050, 8, kOther), Wave(1, 44100, 16, "")},
        WriteCase{"AllMissingEmptyFile", "", "", Wave(1, 44100, 16, "")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ModuleTest, NullAndUnwritablePathsStillReturn999) {
  const auto first = In("first.wav", Wave(1, 44100, 16, kLoud));
  EXPECT_EQ(write(nullptr, nullptr, nullptr), 999);
  EXPECT_EQ(write(first.c_str(), first.c_str(), nullptr), 999);
  // A null first path gives the same empty file as a first file that does not exist.
  EXPECT_EQ(write(nullptr, first.c_str(), Out("out.wav").c_str()), 999);
  EXPECT_EQ(ReadAll(dir.path() / "out.wav"), Wave(1, 44100, 16, ""));
  EXPECT_EQ(write(first.c_str(), first.c_str(), Out("no/such/folder.wav").c_str()), 999);
  EXPECT_EQ(play(nullptr, nullptr), 999);
}

#ifndef _WIN32  // symbolic links need a privilege there
// The output paths of the tool's table that a host meets too: the same code
// writes them.
TEST_F(ModuleTest, ReplacesTheFileALinkChainLeadsToAndKeepsTheLinksAndTheMode) {
  namespace fs = std::filesystem;
  const auto first = In("first.wav", Wave(1, 44100, 16, kLoud));
  const auto second = In("second.wav", Wave(1, 44100, 16, kOther));
  const Bytes mixed = Wave(1, 44100, 16, kMixed);
  fs::create_directory(dir.path() / "sub");
  dir.Write("sub/target.wav", "old");
  // Narrower than the mode a new file usually gets (0644 under a umask of 022), so an output that
  // did not take over the old file's mode would show.
  fs::permissions(dir.path() / "sub" / "target.wav", fs::perms::owner_read | fs::perms::owner_write);
  // A relative link target is resolved from the folder of the link itself, so `outer` leads to
  // sub/inner and that to sub/target.wav.
  fs::create_symlink("target.wav", dir.path() / "sub" / "inner");
  fs::create_symlink("sub/inner", dir.path() / "outer");
  for (const char* name : {"sub/target.wav", "sub/inner", "outer"}) {
    // Puts the old contents back, so the mix written in the previous round cannot pass for this
    // round's.
    dir.Write("sub/target.wav", "old");
    EXPECT_EQ(write(first.c_str(), second.c_str(), Out(name).c_str()), 999);
    EXPECT_EQ(ReadAll(dir.path() / "sub" / "target.wav"), mixed) << name;
    EXPECT_TRUE(fs::is_symlink(dir.path() / "sub" / "inner")) << name;
    EXPECT_TRUE(fs::is_symlink(dir.path() / "outer")) << name;
    EXPECT_EQ(fs::status(dir.path() / "sub" / "target.wav").permissions(),
              fs::perms::owner_read | fs::perms::owner_write)
        << name;
    // The folder holds target.wav and the link `inner`; a temporary file left behind would make
    // three.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path() / "sub"), {}), 2) << name;  // no temporary
  }
}
#endif

// The signals belong to the host: a write leaves their handling as it was.
// How SIGINT and SIGTERM are handled now (std::signal can only tell by
// swapping, so it swaps back).
std::array<void (*)(int), 2> SignalHandling() {
  std::array<void (*)(int), 2> handlers{};
  int index = 0;
  for (int signal : {SIGINT, SIGTERM}) {
    // std::signal returns the handler it replaces. The default is in force only until the next
    // line puts that handler back, where `index` also moves on to the next slot.
    handlers[index] = std::signal(signal, SIG_DFL);
    std::signal(signal, handlers[index++]);
  }
  return handlers;
}
// As the program started, before the module was loaded: a shell's background
// job starts with SIGINT ignored, and so may a CI runner.
const auto kHandlingAtStart = SignalHandling();

TEST_F(ModuleTest, InstallsNoSignalHandler) {
  const auto first = In("first.wav", Wave(1, 44100, 16, kLoud));
  EXPECT_EQ(write(first.c_str(), first.c_str(), Out("out.wav").c_str()), 999);
  EXPECT_EQ(SignalHandling(), kHandlingAtStart);
}

TEST_F(ModuleTest, PlayWithoutAnOutputDeviceReturnsAtOnce) {
  // 16000 bytes make one second at 8000 Hz mono 16-bit, so the limit of 10 seconds below is well
  // short of the sound's 30: a call that waited for its whole length would fail.
  const auto first = In("first.wav", Wave(1, 8000, 16, Pattern(16000 * 30)));  // half a minute
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(play(first.c_str(), first.c_str()), 999);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
}

TEST_F(ModuleTest, ConcurrentWritesEachGetTheirOwnMix) {
  constexpr int kThreads = 8;
  std::vector<PathString> firsts, seconds;
  std::vector<Bytes> expected;
  for (int i = 0; i < kThreads; ++i) {
    // Each thread's mix has its own format, so a header built for another
    // call would show.
    const int channels = 1 + i % 2;
    const std::uint32_t rate = 8000 + 1000 * i;
    // Length and pattern differ by thread as well: thread 3 gets 2 channels, 11000 Hz and 2006
    // bytes.
    const Bytes data = Pattern(2000 + 2 * i, i);
    firsts.push_back(In("first" + std::to_string(i) + ".wav", Wave(channels, rate, 16, data)));
    // Silence adds nothing, and its 4000 bytes are longer than any first file (2014 at most), so
    // the mix expected is the first file's own data.
    seconds.push_back(In("second" + std::to_string(i) + ".wav", Wave(channels, rate, 16, Silence(4000))));
    expected.push_back(Wave(channels, rate, 16, data));
  }
  std::vector<std::thread> threads;
  // One counter for each thread, written by that thread alone, so no lock is needed. The check
  // waits for the main thread.
  std::vector<int> mismatches(kThreads, 0);
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      const auto out = Out("out" + std::to_string(i) + ".wav");
      // Each round replaces the same output while the other threads write theirs, which gives the
      // calls many chances to overlap.
      for (int round = 0; round < 20; ++round) {
        write(firsts[i].c_str(), seconds[i].c_str(), out.c_str());
        if (ReadAll(dir.path() / ("out" + std::to_string(i) + ".wav")) != expected[i]) ++mismatches[i];
      }
    });
  }
  // The joins come before the counters are read, and before the vectors and `dir` that the threads
  // use go away.
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(mismatches, std::vector<int>(kThreads, 0));
}

}  // namespace
}  // namespace corvane::test
