// What a listener hears of a short sound, through the module and the tool,
// on a sound server set up as desktops run theirs and heard at the sink's
// monitor, beside aplay on the same file and the same server: the recording
// is matched against the file, so that what is lost at the start and at the
// end is each measured. The server is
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
#include <limits>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "corvane.h"
#include "module_library.h"
#include "sound/wave_sound.h"
#include "sound_server.h"
#include "test_files.h"

namespace corvane::test {
namespace {

// More than this lost beyond what aplay loses, at the start or at the end,
// is a loss of ours; one step of the monitor (5 ms) is the measure's own
// noise. Each block is led by silence, so a waking sink loses none of ours
// where aplay loses 15 to 30 ms; without it ours lost 10 to 20 ms more. For
// the Windows build under Wine, whose pulse driver is Wine's, the bar stays
// where it was.
constexpr double kTolerance = 0.005;
constexpr double kWineTolerance = 0.015;
// Each player is heard this often, and judged by its median.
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

constexpr std::uint32_t kRecordingRate = 44100;

// Runs of 0.45 ms at half the full scale, each of a random sign: every
// frame is loud, so the first and last loud frame heard bound what came
// through, and no stretch of a few milliseconds repeats, so each stretch of
// a recording is found in the sound. One sign a frame.
std::vector<int> Signs(const Row& row) {
  const auto frames = static_cast<std::size_t>(std::lround(row.seconds * row.format.rate));
  const std::size_t run = std::max<std::size_t>(1, std::lround(row.format.rate * 0.00045));
  std::mt19937 random(7);
  std::vector<int> signs(frames);
  for (std::size_t frame = 0; frame < frames; ++frame) {
    signs[frame] = frame % run == 0 ? (random() & 1 ? 1 : -1) : signs[frame - 1];
  }
  return signs;
}

Bytes Noise(const Row& row) {
  Bytes data;
  for (const int sign : Signs(row)) {
    for (int channel = 0; channel < row.format.channels; ++channel) {
      if (row.format.bits == 8) {
        data += static_cast<char>(sign > 0 ? 0xC0 : 0x40);
      } else {
        const std::int16_t value = sign > 0 ? 16384 : -16384;
        data += static_cast<char>(value & 0xFF);
        data += static_cast<char>((value >> 8) & 0xFF);
      }
    }
  }
  return data;
}

// The left channel of a 44100 Hz stereo 16-bit recording.
std::vector<int> Left(const Bytes& recording) {
  std::vector<int> left;
  for (std::size_t at = 0; at + 4 <= recording.size(); at += 4) {
    left.push_back(static_cast<std::int16_t>(static_cast<unsigned char>(recording[at]) |
                                             (static_cast<unsigned char>(recording[at + 1]) << 8)));
  }
  return left;
}

// The first and the last loud frame of a recording, if any.
std::optional<std::pair<std::size_t, std::size_t>> LoudSpan(const std::vector<int>& left) {
  std::optional<std::pair<std::size_t, std::size_t>> span;
  for (std::size_t frame = 0; frame < left.size(); ++frame) {
    if (std::abs(left[frame]) <= 256) continue;
    if (!span) span.emplace(frame, frame);
    span->second = frame;
  }
  return span;
}

// The seconds from the first loud frame of a 44100 Hz stereo recording to
// the last.
double SecondsHeard(const Bytes& recording) {
  const auto span = LoudSpan(Left(recording));
  return span ? static_cast<double>(span->second - span->first + 1) / kRecordingRate : 0;
}

// What a recording of `row`'s sound holds of it.
struct Heard {
  double lostAtStart;  // seconds of the sound before the first heard
  double lostAtEnd;    // and after the last
  double span;         // seconds from the first loud frame to the last
};

// Where the sound stands in the recording: stretches of 10 ms of it, from
// its first loud frame to its last, are each found in the sound (at the
// recording's rate) where their signs agree best, and the offset most of
// them give is taken, so a server's resampler ringing at the edges does not
// mislead it.
Heard Match(const Bytes& recording, const Row& row) {
  const std::vector<int> left = Left(recording);
  const std::vector<int> signs = Signs(row);
  std::vector<int> sound(signs.size() * kRecordingRate / row.format.rate);
  for (std::size_t frame = 0; frame < sound.size(); ++frame) sound[frame] = signs[frame * row.format.rate / kRecordingRate];
  const auto span = LoudSpan(left);
  if (!span) return {row.seconds, row.seconds, 0};
  const auto [first, last] = *span;
  const std::size_t window = std::min<std::size_t>(kRecordingRate / 100, (last - first + 1) / 2);
  if (window == 0 || sound.size() < window) return {row.seconds, row.seconds, 0};
  const auto bestOffset = [&](std::size_t at) {
    long best = std::numeric_limits<long>::min();
    std::size_t bestAt = 0;
    for (std::size_t in = 0; in + window <= sound.size(); ++in) {
      long agree = 0;
      for (std::size_t i = 0; i < window; ++i) agree += (left[at + i] > 0 ? 1 : -1) * sound[in + i];
      if (agree > best) {
        best = agree;
        bestAt = in;
      }
    }
    return static_cast<long>(bestAt) - static_cast<long>(at);
  };
  const std::size_t step = std::max(window, (last - first + 1 - window) / 8);
  std::vector<long> offsets;
  for (std::size_t at = first; at + window <= last + 1; at += step) offsets.push_back(bestOffset(at));
  std::nth_element(offsets.begin(), offsets.begin() + offsets.size() / 2, offsets.end());
  const long offset = offsets[offsets.size() / 2];  // the sound's frame = the recording's + offset
  const long firstHeard = static_cast<long>(first) + offset;
  const long lastHeard = static_cast<long>(last) + offset;
  const long end = static_cast<long>(sound.size()) - 1;
  return {static_cast<double>(std::max(0L, firstHeard)) / kRecordingRate,
          static_cast<double>(std::max(0L, end - lastHeard)) / kRecordingRate,
          static_cast<double>(last - first + 1) / kRecordingRate};
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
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
    dir.Write("sound.wav", CanonicalWave(row.format.channels, row.format.rate, row.format.bits, Noise(row)));
    dir.Write("silence.wav", CanonicalWave(row.format.channels, row.format.rate, row.format.bits,
                                           Bytes(Noise(row).size(), row.format.Silence())));
  }

  // What is heard while `play` runs: the median of kRounds of each measure.
  template <typename Play>
  struct Heard Heard(Play play) {
    const Row& row = std::get<0>(GetParam());
    std::vector<double> start, end, span;
    for (int round = 0; round < kRounds; ++round) {
      EXPECT_TRUE(server.StartRecording()) << server.Log();
      play();
      const struct Heard heard = Match(server.StopRecording(), row);
      start.push_back(heard.lostAtStart);
      end.push_back(heard.lostAtEnd);
      span.push_back(heard.span);
    }
    return {Median(start), Median(end), Median(span)};
  }

  struct Heard HeardThroughAplay() {
    return Heard([&] { EXPECT_TRUE(Shell("aplay -q '" + (dir.path() / "sound.wav").string() + "'")); });
  }

  struct Heard HeardThroughModule() {
    ModuleLibrary module(CORVANE_MODULE_PATH);
    EXPECT_TRUE(module.loaded()) << module.error();
    const auto play = module.Function<decltype(&CorvanePlay)>("CorvanePlay");
    if (play == nullptr) return {};
    const auto first = Utf16(dir.path() / "sound.wav");
    const auto second = Utf16(dir.path() / "silence.wav");
    return Heard([&] {
      EXPECT_EQ(play(reinterpret_cast<const CorvanePathChar*>(first.c_str()),
                     reinterpret_cast<const CorvanePathChar*>(second.c_str())),
                999);
    });
  }

  struct Heard HeardThroughTool() {
    return Heard([&] {
      EXPECT_TRUE(Shell("cd '" + dir.path().string() + "' && " CORVANE_TOOL_EMULATOR " '" +
                        BuiltFile(CORVANE_TOOL_PATH).string() + "' play sound.wav silence.wav"));
    });
  }

  // `program` of the Windows build, run under Wine with its pulse driver on
  // this server, in a prefix of that build's own.
  struct Heard HeardUnderWine(const std::string& program) {
    const std::string wine = server.ShellEnvironment() + "CORVANE_WINE_AUDIO=pulse '" +
                             std::getenv("CORVANE_WINE_RUN") + "' '" + WindowsBuild() + "/wine-prefix-pulse' ";
    return Heard([&] {
      EXPECT_TRUE(Shell("cd '" + dir.path().string() + "' && " + wine + program +
                        " sound.wav silence.wav >/dev/null"));
    });
  }

  struct Heard HeardThrough(Entry entry) {
    const std::string build = WindowsBuild() == nullptr ? "" : WindowsBuild();
    switch (entry) {
      case Entry::Module: return HeardThroughModule();
      case Entry::Tool: return HeardThroughTool();
      case Entry::WindowsModule:
        return HeardUnderWine("'" + build + "/tests/windows/dll_host.exe' '" + build +
                              "/src/module/corvane.dll' play");
      case Entry::WindowsTool: return HeardUnderWine("'" + build + "/tools/corvane/corvane.exe' play");
    }
    return {};
  }

  SoundServer server;
  TempDir dir;
};

// aplay is heard once a row, and both entries of the build are held to it,
// at the start and at the end alike.
TEST_P(HeardTest, LosesNoMoreThanAplayAtEitherEnd) {
  const auto& [row, build] = GetParam();
  const double tolerance = build == Build::Windows ? kWineTolerance : kTolerance;
  const struct Heard aplay = HeardThroughAplay();
  for (const Entry entry : kEntries[static_cast<int>(build)]) {
    const char* name = kEntryNames[static_cast<int>(entry)];
    SCOPED_TRACE(name);
    const struct Heard ours = HeardThrough(entry);
    std::printf("[ heard    ] %s through the %s: %.3f s, lost %.0f ms at the start and %.0f at the end; aplay "
                "%.3f s, lost %.0f and %.0f ms\n",
                RowName(row).c_str(), name, ours.span, ours.lostAtStart * 1000, ours.lostAtEnd * 1000, aplay.span,
                aplay.lostAtStart * 1000, aplay.lostAtEnd * 1000);
    EXPECT_LE(ours.lostAtStart, aplay.lostAtStart + tolerance);
    EXPECT_LE(ours.lostAtEnd, aplay.lostAtEnd + tolerance);
    EXPECT_LE(ours.span, row.seconds + tolerance);  // nothing twice
  }
}

std::string CaseName(const ::testing::TestParamInfo<std::tuple<Row, Build>>& info) {
  return RowName(std::get<0>(info.param)) + (std::get<1>(info.param) == Build::Windows ? "_Windows" : "");
}

constexpr Format kSmall{"Mono8Bit11025", 1, 11025, 8};
constexpr Format kCd{"Stereo16Bit44100", 2, 44100, 16};

INSTANTIATE_TEST_SUITE_P(
    Sounds, HeardTest,
    ::testing::Combine(::testing::Values(Row{0.02, kSmall}, Row{0.05, kSmall}, Row{0.15, kSmall}, Row{0.2, kSmall},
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
  const auto file = dir.Write("sound.wav", CanonicalWave(2, 44100, 16, Noise(Row{1.0, kCd})));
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
