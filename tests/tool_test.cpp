// The command-line tool: what it says, what it writes and how it exits.
#include <gtest/gtest.h>

#include "test_files.h"
#include "tool_run.h"

namespace corvane::test {
namespace {

class ToolTest : public ::testing::Test {
 protected:
  ToolTest() {
    dir.Write("a.wav", CanonicalWave(1, 44100, 16, Pattern(400, 1)));
    dir.Write("b.wav", CanonicalWave(1, 44100, 16, Pattern(300, 2)));
    dir.Write("stereo.wav", CanonicalWave(2, 44100, 16, Pattern(400, 3)));
    dir.Write("text.wav", "just some words, not a sound\n");
  }

  Outcome Run(const std::string& arguments) { return RunTool(dir.path(), arguments); }

  Bytes File(const std::string& name) { return ReadAll(dir.path() / name); }
  bool Exists(const std::string& name) { return std::filesystem::exists(dir.path() / name); }

  TempDir dir;
};

TEST_F(ToolTest, WriteIsQuietAndWritesWhatTheModuleWrites) {
  const Outcome outcome = Run("write a.wav b.wav out.wav");
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.err, "");
  const Bytes out = File("out.wav");
  ASSERT_EQ(out.size(), 444u);
  EXPECT_EQ(out.substr(0, 44), File("a.wav").substr(0, 44));
}

TEST_F(ToolTest, HelpAndVersionGoToStandardOutput) {
  const Outcome help = Run("--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("usage: corvane write FIRST SECOND OUTPUT"), std::string::npos);
  EXPECT_EQ(help.err, "");
  const Outcome version = Run("--version");
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "corvane 1.0.0.1\n");
}

struct Failure {
  const char* name;
  std::string arguments;
  int status;
  std::string message;  // the first line on stderr
};
void PrintTo(const Failure& c, std::ostream* os) { *os << c.name; }

class ToolFailureTest : public ToolTest, public ::testing::WithParamInterface<Failure> {};

TEST_P(ToolFailureTest, SaysWhatWentWrongAndExits) {
  const Outcome outcome = Run(GetParam().arguments);
  EXPECT_EQ(outcome.status, GetParam().status);
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.err.substr(0, outcome.err.find('\n')), GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ToolFailureTest,
    ::testing::Values(
        Failure{"NoCommand", "", 2, "corvane: no command given"},
        Failure{"UnknownCommand", "mix a.wav b.wav", 2, "corvane: unknown command 'mix'"},
        Failure{"WriteTooFewFiles", "write a.wav b.wav", 2, "corvane: 'write' takes 3 files"},
        Failure{"PlayTooManyFiles", "play a.wav b.wav c.wav", 2, "corvane: 'play' takes 2 files"},
        Failure{"FirstMissing", "write nothing.wav b.wav out.wav", 1,
                "corvane: cannot open nothing.wav: No such file or directory"},
        Failure{"SecondMissing", "write a.wav nothing.wav out.wav", 1,
                "corvane: cannot open nothing.wav: No such file or directory"},
        Failure{"NotWave", "write text.wav b.wav out.wav", 1, "corvane: text.wav is not a PCM WAVE file"},
        Failure{"FormatsDiffer", "write a.wav stereo.wav out.wav", 1,
                "corvane: stereo.wav differs from a.wav in channels, rate or sample width; a.wav is written unmixed"},
        Failure{"OutputUnwritable", "write a.wav b.wav no/such/out.wav", 1,
                "corvane: cannot write no/such/out.wav: No such file or directory"},
        Failure{"InvalidUtf8Name", "write \"$(printf '\\377.wav')\" b.wav out.wav", 1,
                "corvane: cannot open \xff.wav: the name is not valid UTF-8"},
        Failure{"NoAudioDevice", "play a.wav b.wav", 1, "corvane: no audio output device"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ToolTest, UnreadableFirstLeavesAnExistingOutputAlone) {
  dir.Write("out.wav", "precious");
  EXPECT_EQ(Run("write nothing.wav b.wav out.wav").status, 1);
  EXPECT_EQ(File("out.wav"), "precious");
}

TEST_F(ToolTest, UnmixableSecondStillWritesTheFirst) {
  EXPECT_EQ(Run("write a.wav stereo.wav out.wav").status, 1);
  EXPECT_EQ(File("out.wav"), File("a.wav"));
}

}  // namespace
}  // namespace corvane::test
