// What a listener hears of a short sound, through the module and the tool,
// on a sound server set up as desktops run theirs and heard at the sink's
// monitor, beside aplay on the same file and the same server. The server is
// PulseAudio with module-suspend-on-idle and no other stream, or PipeWire
// when CORVANE_SOUND_SERVER=pipewire (the stage of its own sets that).
// When CORVANE_WINDOWS_BUILD names a Windows build tree and CORVANE_WINE_RUN
// its runner, the short rows also play through that build's module and tool
// under Wine, on real winmm into PulseAudio (the Windows build's ctest runs
// them so). Its sink keeps running there: Wine's pulse driver moves its
// position by a clock of its own and drops what a waking sink does not take,
// for every program under Wine alike, so a suspending sink would measure Wine.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "corvane.h"
#include "module_library.h"
#include "sound/wave_sound.h"
#include "sound_server.h"
#include "test_files.h"

namespace corvane::test {
namespace {

// Less than this below aplay is a loss; above it, the measure's own noise.
// Ours hears within 10 ms of aplay at rest and on two busy cores alike (the
// monitor steps by 5 ms); a lost sound, or a lost tail, is far beyond it.
constexpr double kTolerance = 0.015;
// The monitor misses a few milliseconds at random as a stream starts,
// aplay's as much as ours, so each player is heard this often and counted at
// its best.
constexpr int kRounds = 3;

enum class Entry { Module, Tool, WindowsModule, WindowsTool };
constexpr const char* kEntryNames[] = {"module", "tool", "Windows module", "Windows tool"};
// The entries of one build, played in the same row: the native build's, or
// the Windows build's under Wine.
enum class Build { Native, Windows };
constexpr Entry kEntries[][2] = {{Entry::Module, Entry::Tool}, {Entry::WindowsModule, Entry::WindowsTool}};

struct Row {
  double seconds;
  Format format;
};

// A square wave of 441 Hz at half the full scale: every frame is loud, so
// the first and last loud frame heard bound what came through.
Bytes SquareWave(const Row& row) {
  const auto frames = static_cast<std::size_t>(std::lround(row.seconds * row.format.rate));
  const int bytes = row.format.bits / 8;
  Bytes data;
  for (std::size_t frame = 0; frame < frames; ++frame) {
    const bool high = (frame * 441 * 2 / row.format.rate) % 2 == 0;
    for (int channel = 0; channel < row.format.channels; ++channel) {
      if (bytes == 1) {
        data += static_cast<char>(high ? 0xC0 : 0x40);
      } else {
        const std::int16_t value = high ? 16384 : -16384;
        data += static_cast<char>(value & 0xFF);
        data += static_cast<char>((value >> 8) & 0xFF);
      }
    }
  }
  return data;
}

// The seconds from the first loud frame of a 44100 Hz stereo recording to
// the last.
double SecondsHeard(const Bytes& recording) {
  std::size_t first = 0;
  std::size_t last = 0;
  bool any = false;
  for (std::size_t frame = 0; frame + 4 <= recording.size() / 4 * 4; frame += 4) {
    for (std::size_t sample = frame; sample < frame + 4; sample += 2) {
      const auto value = static_cast<std::int16_t>(static_cast<unsigned char>(recording[sample]) |
                                                   (static_cast<unsigned char>(recording[sample + 1]) << 8));
      if (std::abs(value) <= 256) continue;
      if (!any) first = frame;
      last = frame;
      any = true;
    }
  }
  return any ? static_cast<double>((last - first) / 4 + 1) / 44100 : 0;
}

void PrintTo(const Row& row, std::ostream* os) { *os << row.seconds << " s " << row.format.name; }
void PrintTo(Build build, std::ostream* os) { *os << (build == Build::Native ? "native" : "Windows"); }

const char* WindowsBuild() { return std::getenv("CORVANE_WINDOWS_BUILD"); }

std::string RowName(const Row& row) {
  char name[64];
  std::snprintf(name, sizeof name, "%dms_%s", static_cast<int>(std::lround(row.seconds * 1000)),
                row.format.name);
  return name;
}

class HeardTest : public ::testing::TestWithParam<std::tuple<Row, Build>> {
 protected:
  HeardTest()
      : server(std::get<1>(GetParam()) == Build::Windows ? SoundServer::Setup::Awake
                                                          : SoundServer::HeardSetupFromEnvironment()) {}

  void SetUp() override {
    if (const std::string missing = SoundServer::MissingPieces(server.setup()); !missing.empty()) {
      GTEST_SKIP() << "no sound server to play on: " << missing;
    }
    if (!HaveTool("aplay")) GTEST_SKIP() << "no aplay to compare with (Debian: alsa-utils)";
    ASSERT_TRUE(server.Start()) << server.Log();
    const Row& row = std::get<0>(GetParam());
    dir.Write("sound.wav", CanonicalWave(row.format.channels, row.format.rate, row.format.bits, SquareWave(row)));
    dir.Write("silence.wav", CanonicalWave(row.format.channels, row.format.rate, row.format.bits,
                                           Bytes(SquareWave(row).size(), row.format.Silence())));
  }

  // The most seconds heard while `play` runs, of kRounds.
  template <typename Play>
  double Heard(Play play) {
    double best = 0;
    for (int round = 0; round < kRounds; ++round) {
      EXPECT_TRUE(server.StartRecording()) << server.Log();
      play();
      best = std::max(best, SecondsHeard(server.StopRecording()));
    }
    return best;
  }

  double HeardThroughAplay() {
    return Heard([&] { EXPECT_TRUE(Shell("aplay -q '" + (dir.path() / "sound.wav").string() + "'")); });
  }

  double HeardThroughModule() {
    ModuleLibrary module(CORVANE_MODULE_PATH);
    EXPECT_TRUE(module.loaded()) << module.error();
    const auto play = module.Function<decltype(&CorvanePlay)>("CorvanePlay");
    if (play == nullptr) return 0;
    const auto first = Utf16(dir.path() / "sound.wav");
    const auto second = Utf16(dir.path() / "silence.wav");
    return Heard([&] {
      EXPECT_EQ(play(reinterpret_cast<const CorvanePathChar*>(first.c_str()),
                     reinterpret_cast<const CorvanePathChar*>(second.c_str())),
                999);
    });
  }

  double HeardThroughTool() {
    return Heard([&] {
      EXPECT_TRUE(Shell("cd '" + dir.path().string() + "' && " CORVANE_TOOL_EMULATOR " '" +
                        BuiltFile(CORVANE_TOOL_PATH).string() + "' play sound.wav silence.wav"));
    });
  }

  // `program` of the Windows build, run under Wine with its pulse driver on
  // this server, in a prefix of that build's own.
  double HeardUnderWine(const std::string& program) {
    const std::string wine = server.ShellEnvironment() + "CORVANE_WINE_AUDIO=pulse '" +
                             std::getenv("CORVANE_WINE_RUN") + "' '" + WindowsBuild() + "/wine-prefix-pulse' ";
    return Heard([&] {
      EXPECT_TRUE(Shell("cd '" + dir.path().string() + "' && " + wine + program +
                        " sound.wav silence.wav >/dev/null"));
    });
  }

  double HeardThrough(Entry entry) {
    const std::string build = WindowsBuild() == nullptr ? "" : WindowsBuild();
    switch (entry) {
      case Entry::Module: return HeardThroughModule();
      case Entry::Tool: return HeardThroughTool();
      case Entry::WindowsModule:
        return HeardUnderWine("'" + build + "/tests/windows/dll_host.exe' '" + build +
                              "/src/module/corvane.dll' play");
      case Entry::WindowsTool: return HeardUnderWine("'" + build + "/tools/corvane/corvane.exe' play");
    }
    return 0;
  }

  SoundServer server;
  TempDir dir;
};

// aplay is heard once a row, and both entries of the build are held to it.
TEST_P(HeardTest, HearsAtLeastWhatAplayDelivers) {
  const auto& [row, build] = GetParam();
  const double aplay = HeardThroughAplay();
  for (const Entry entry : kEntries[static_cast<int>(build)]) {
    const char* name = kEntryNames[static_cast<int>(entry)];
    SCOPED_TRACE(name);
    const double ours = HeardThrough(entry);
    std::printf("[ heard    ] %s through the %s: %.3f s, aplay %.3f s\n", RowName(row).c_str(), name, ours,
                aplay);
    // A glitch under load can make aplay's span a little longer than the sound.
    EXPECT_GE(ours, std::min(aplay, row.seconds) - kTolerance);
    EXPECT_LE(ours, row.seconds + kTolerance);  // nothing twice
  }
}

std::string CaseName(const ::testing::TestParamInfo<std::tuple<Row, Build>>& info) {
  return RowName(std::get<0>(info.param)) + (std::get<1>(info.param) == Build::Windows ? "_Windows" : "");
}

constexpr Format kSmall{"Mono8Bit11025", 1, 11025, 8};
constexpr Format kCd{"Stereo16Bit44100", 2, 44100, 16};

INSTANTIATE_TEST_SUITE_P(
    Sounds, HeardTest,
    ::testing::Combine(::testing::Values(Row{0.02, kSmall}, Row{0.05, kSmall}, Row{0.2, kSmall},
                                         Row{1.0, kSmall}, Row{3.0, kSmall}, Row{0.02, kCd},
                                         Row{0.05, kCd}, Row{0.2, kCd}, Row{1.0, kCd}, Row{3.0, kCd}),
                       ::testing::Values(Build::Native)),
    CaseName);

// A stop near the end, once the whole sound is written and the device
// waits for the output to play it out, is heard at once: the sound is cut
// there, not played to its end.
TEST(HeardStop, StopInTheLastBufferCutsTheSound) {
  SoundServer server(SoundServer::HeardSetupFromEnvironment());
  if (const std::string missing = SoundServer::MissingPieces(server.setup()); !missing.empty()) {
    GTEST_SKIP() << "no sound server to play on: " << missing;
  }
  ASSERT_TRUE(server.Start()) << server.Log();
  TempDir dir;
  const auto file = dir.Write("sound.wav", CanonicalWave(2, 44100, 16, SquareWave(Row{1.0, kCd})));
  ASSERT_TRUE(server.StartRecording()) << server.Log();  // before the device keeps the sink awake
  CWaveSound sound;
  ASSERT_EQ(sound.Load(Utf16(file).c_str()), 1);
  ASSERT_EQ(sound.OpenForItsFormat(), 1);
  ASSERT_EQ(sound.Play(), 1);
  // 0.9 s in: the device's 0.2-s buffer holds the rest.
  const std::uint32_t stopAt = sound.sampleBytes / 10 * 9;
  std::uint32_t position = 0;
  while (sound.Position(position) == 1 && position < stopAt &&
         !sound.WaitUntilPlayedOut(std::chrono::milliseconds(5))) {
  }
  ASSERT_GE(position, stopAt);
  ASSERT_LT(position, sound.sampleBytes);
  ASSERT_EQ(sound.Stop(), 1);
  const double heard = SecondsHeard(server.StopRecording());
  std::printf("[ heard    ] a 1-s sound stopped at 0.9 s: %.3f s\n", heard);
  EXPECT_LT(heard, 0.95);
}

// The short rows through the Windows build, only where one is named: the
// output's latency still ahead of a block its done notice reported is where
// those lose their end. In 16-bit only: Wine pads an 8-bit stream's end with
// zero bytes, full scale in that format, heard as a burst after any program's
// sound, and the play's wait is the same for every format.
std::vector<Row> WindowsRows() {
  if (WindowsBuild() == nullptr || std::getenv("CORVANE_WINE_RUN") == nullptr) return {};
  return {Row{0.05, kCd}, Row{0.2, kCd}, Row{1.0, kCd}};
}

INSTANTIATE_TEST_SUITE_P(
    UnderWine, HeardTest,
    ::testing::Combine(::testing::ValuesIn(WindowsRows()),
                       ::testing::Values(Build::Windows)),
    CaseName);

}  // namespace
}  // namespace corvane::test
