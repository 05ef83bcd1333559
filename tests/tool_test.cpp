// The command-line tool: what it says, what it writes and how it exits.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <optional>
#include <regex>
#include <set>
#include <thread>

#include "child_signals.h"
#include "test_files.h"
#include "tool_run.h"

namespace corvane::test {
namespace {

namespace fs = std::filesystem;

// Runs the built command-line tool through the shell in a temporary folder, then checks its exit
// status, its streams and the files it leaves. The base fixture writes the inputs, and its helpers
// expand the tool's name and hide any sound device; table-driven suites carry their cases as
// structs of shell words and expected results. Tests that must act while the tool is under way
// fork it themselves, watch /proc or a file's size, or pace SECOND through a pipe, and then signal
// it or change its files. Cases about permissions run a copy of the tool as another user when the
// suite runs as root.
struct Outcome {
  int status;
  Bytes out;
  Bytes err;
};

// The tool as a shell names it; a cross-built one runs through its emulator.
std::string ToolCommand(const fs::path& tool) { return std::string(CORVANE_TOOL_EMULATOR " '") + tool.string() + "'"; }

// GoogleTest builds a new fixture for each test, so each starts from its own folder with fresh
// inputs, and what one test leaves there cannot reach the next. The second constructor lets a
// derived fixture choose where that folder stands.
class ToolTest : public ::testing::Test {
 protected:
  ToolTest() { WriteInputs(); }
  explicit ToolTest(const fs::path& base) : dir(base) { WriteInputs(); }

  // The inputs are chosen against each other. b.wav is shorter than a.wav, silence.wav has a.wav's
  // format and length so that mixing it in gives a.wav's own bytes back, stereo.wav differs in
  // rate and channels, and the two deep files match each other but have 24-bit samples. A file
  // added here must also be added to kInputs, or the tests that list the whole folder fail.
  void WriteInputs() {
    dir.Write("a.wav", CanonicalWave(1, 44100, 16, Pattern(400, 1)));
    dir.Write("b.wav", CanonicalWave(1, 44100, 16, Pattern(300, 2)));
    dir.Write("silence.wav", CanonicalWave(1, 44100, 16, Bytes(400, '\0')));
    dir.Write("stereo.wav", CanonicalWave(2, 22050, 16, Pattern(400, 3)));
    dir.Write("deep.wav", CanonicalWave(1, 44100, 24, Pattern(300, 4)));
    dir.Write("deep2.wav", CanonicalWave(1, 44100, 24, Pattern(300, 5)));
    dir.Write("text.wav", "just some words, not a sound\n");
    // Format tag 3 marks the samples as floating-point in a plain format chunk; the next file says
    // the same through the sub-format of an extensible chunk. The two reach different refusals in
    // the failure table.
    dir.Write("float.wav", Riff(Chunk("fmt ", FormatBody(1, 44100, 32, 3)) + Chunk("data", Pattern(400))));
    dir.Write("extensible.wav", Riff(Chunk("fmt ", ExtensibleFormatBody(1, 44100, 32, 32, 0x4, 3)) +
                                     Chunk("data", Pattern(300))));
    // An empty ALSA configuration defines no PCM, so a tool pointed at it finds no output even on
    // a machine that has one.
    dir.Write("no-output.conf", "");
  }

  // Runs a shell line in the test's folder, with `{tool}` standing for the
  // tool and no sound output whatever the machine has.
  int Shell(std::string line, const fs::path& tool = BuiltFile(CORVANE_TOOL_PATH)) {
    // Each pass replaces the first `{tool}` left, six characters, until none remains, so a line
    // may name the tool several times. The replacement must not hold `{tool}` itself, or the loop
    // would not end.
    for (std::size_t at; (at = line.find("{tool}")) != std::string::npos;) line.replace(at, 6, ToolCommand(tool));
    // The variable is exported rather than put before one command, so it reaches both sides of a
    // pipe and background jobs too. Its value is a relative name, which works because the line
    // first changes to the test's folder.
    const std::string command = "cd '" + dir.path().string() + "' && export ALSA_CONFIG_PATH=no-output.conf; " + line;
    const int status = std::system(command.c_str());
    // Gives the exit status of the whole line, which for a pipe is that of its last command, or -1
    // when the shell itself did not exit normally.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // Captures both streams in files in the test's folder and reads them back into the result, so an
  // Outcome stays valid after a later Run overwrites those files. Tests that compare the folder's
  // whole listing use Shell instead, since stdout.txt is not among the names they expect.
  Outcome Run(const std::string& arguments) {
    const int status = Shell("{tool} " + arguments + " >stdout.txt 2>stderr.txt");
    return {status, File("stdout.txt"), File("stderr.txt")};
  }

  Bytes File(const std::string& name) { return ReadAll(dir.path() / name); }
  bool Exists(const std::string& name) { return fs::exists(dir.path() / name); }

  // Destroyed with the fixture, which removes the folder and all in it; a test that takes away
  // write permission on a subfolder has to give it back first.
  TempDir dir;
};

// The mix is as long as FIRST, not SECOND: a.wav holds 400 bytes of samples and b.wav 300, and the
// output is 44 + 400 = 444 bytes. Its header is a.wav's, byte for byte.
TEST_F(ToolTest, WriteIsQuietAndWritesWhatTheModuleWrites) {
  const Outcome outcome = Run("write a.wav b.wav out.wav");
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.err, "");
  const Bytes out = File("out.wav");
  ASSERT_EQ(out.size(), 444u);
  EXPECT_EQ(out.substr(0, 44), File("a.wav").substr(0, 44));
}

struct Help {
  // Becomes part of the test's name, so it must be made of letters and digits and be unique in its
  // table.
  const char* name;
  std::string arguments;
  std::string firstLine;  // on standard output
};
// GoogleTest finds this by argument-dependent lookup and shows the case by its name; without it a
// struct of this kind is printed as raw bytes. The other tables have the same overload for the
// same reason.
void PrintTo(const Help& c, std::ostream* os) { *os << c.name; }

class ToolHelpTest : public ToolTest, public ::testing::WithParamInterface<Help> {};

// Only the first line is compared, so the rest of the help can change freely. The check for
// out.wav matters to the case that puts -h among the files of a complete write command: asking for
// help must stop the write.
TEST_P(ToolHelpTest, GoesToStandardOutputWithStatusZero) {
  const Outcome outcome = Run(GetParam().arguments);
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out.substr(0, outcome.out.find('\n')), GetParam().firstLine);
  EXPECT_EQ(outcome.err, "");
  EXPECT_FALSE(Exists("out.wav"));
}

// The first line of the general help and also of write's own help, so a new option of write that
// changes this line changes several cases at once.
const std::string kUsageLine = "usage: corvane write [--convert] [--gain DB] [--snr DB|LOW:HIGH] [--at TIME]";

INSTANTIATE_TEST_SUITE_P(
    Cases, ToolHelpTest,
    ::testing::Values(Help{"LongHelp", "--help", kUsageLine}, Help{"ShortHelp", "-h", kUsageLine},
                      Help{"HelpCommand", "help", kUsageLine},
                      Help{"HelpAfterACommand", "write --help", kUsageLine},
                      Help{"HelpAmongTheFiles", "write a.wav b.wav -h out.wav", kUsageLine},
                      Help{"HelpWithAnUnknownCommand", "mix help", kUsageLine},
                      Help{"HelpForACommand", "help batch",
                           "usage: corvane batch [-q] [-j N] [--shard K/N] [--update] [--convert]"},
                      Help{"LongVersion", "--version", "corvane 1.0.0.1"},
                      Help{"ShortVersion", "-V", "corvane 1.0.0.1"},
                      Help{"VersionAfterACommand", "play -V", "corvane 1.0.0.1"}),
    [](const auto& info) { return std::string(info.param.name); });

// A command's own help shows its usage alone, whichever way it is asked for.
TEST_F(ToolTest, EachCommandHasHelpOfItsOwn) {
  // The command names come from the general help itself, so a command added there is tested here
  // without a change. Each is asked for in three ways, and the usage lines of the answer must name
  // that command and no other.
  for (const std::string& command : CommandsInHelp()) {
    for (const std::string& arguments : {command + " --help", "help " + command, "-h " + command}) {
      EXPECT_EQ(CommandsInHelp(arguments), std::set<std::string>{command}) << arguments;
    }
  }
  // The note on how OUTPUT is treated belongs to write's help and must be absent from info's,
  // which shows that a command's help leaves out text that does not concern it.
  EXPECT_NE(Run("write --help").out.find("OUTPUT: a regular file is replaced"), std::string::npos);
  EXPECT_EQ(Run("info --help").out.find("OUTPUT: a regular file is replaced"), std::string::npos);
}

TEST_F(ToolTest, HelpTellsTheExitStatuses) {
  const Bytes help = Run("--help").out;
  // The phrases are matched as they stand, line breaks included: the last one expects the text to
  // wrap after "without", so rewrapping the help breaks this test though no word changed.
  for (const char* words : {"0 the mix was written", "1 nothing was written", "2 a usage error",
                            "3 FIRST went out without\nSECOND mixed in"}) {
    EXPECT_NE(help.find(words), std::string::npos) << words;
  }
}

struct Failure {
  const char* name;
  std::string arguments;
  int status;
  // The message is compared whole but later lines are not looked at. NoAudioDevice relies on this,
  // as the tool adds a second line there about the PCM it tried.
  std::string message;  // the first line on stderr
};
void PrintTo(const Failure& c, std::ostream* os) { *os << c.name; }

class ToolFailureTest : public ToolTest, public ::testing::WithParamInterface<Failure> {};

// Standard output must stay empty in each failure, including status 3, where a mix file is still
// written but under the name given as OUTPUT.
TEST_P(ToolFailureTest, SaysWhatWentWrongAndExits) {
  const Outcome outcome = Run(GetParam().arguments);
  EXPECT_EQ(outcome.status, GetParam().status);
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.err.substr(0, outcome.err.find('\n')), GetParam().message);
}

// Status 2 goes with mistakes in the command line, 1 with nothing written or played, and 3 with
// FIRST written alone. The last case ends in 1 rather than 3 because there is no output device
// here, yet its first line is about SECOND, since that is told before the sound is tried. In the
// name that is not UTF-8, printf's octal 351 is the byte 0xE9, which the message shows as \xE9.
INSTANTIATE_TEST_SUITE_P(
    Cases, ToolFailureTest,
    ::testing::Values(
        Failure{"NoCommand", "", 2, "corvane: no command given"},
        Failure{"OnlyOptions", "-q", 2, "corvane: no command given"},
        Failure{"UnknownCommand", "mix a.wav b.wav", 2, "corvane: unknown command 'mix'; the closest is 'write'"},
        Failure{"UnknownOption", "write -x a.wav b.wav out.wav", 2, "corvane: unknown option '-x'"},
        Failure{"WriteTooFewFiles", "write a.wav b.wav", 2, "corvane: 'write' takes 3 files"},
        Failure{"PlayTooManyFiles", "play a.wav b.wav c.wav", 2, "corvane: 'play' takes 2 files"},
        Failure{"EmptyName", "write a.wav b.wav ''", 2, "corvane: an empty name is not a file"},
        Failure{"StandardInputTwice", "write - - out.wav", 2, "corvane: standard input can be read only once"},
        Failure{"FirstMissing", "write nothing.wav b.wav out.wav", 1,
                "corvane: cannot open nothing.wav: No such file or directory"},
        Failure{"FirstUnreadable", "write /proc/self/mem b.wav out.wav", 1,
                "corvane: cannot read /proc/self/mem: Input/output error"},
        Failure{"FirstAFolder", "write . b.wav out.wav", 1, "corvane: cannot read .: Is a directory"},
        Failure{"FirstNotWave", "write text.wav b.wav out.wav", 1,
                "corvane: text.wav is not a PCM WAVE file: not a RIFF WAVE file"},
        Failure{"FirstFloatingPoint", "write float.wav b.wav out.wav", 1,
                "corvane: float.wav is not a PCM WAVE file: format tag 3 is floating-point, not PCM; sox float.wav -b 16 "
                "float-16bit.wav writes a plain PCM copy"},
        Failure{"OutputUnwritable", "write a.wav b.wav no/such/out.wav", 1,
                "corvane: cannot write no/such/out.wav: No such file or directory"},
        Failure{"OutputADeviceThatRefusesWrites", "write a.wav b.wav /dev/full", 1,
                "corvane: cannot write /dev/full: No space left on device"},
        Failure{"OutputAFolder", "write a.wav b.wav .", 1, "corvane: cannot write .: it is a folder; name a file in it"},
        Failure{"OutputEndsInASlash", "write a.wav b.wav new/", 1,
                "corvane: cannot write new/: it is a folder; name a file in it"},
        Failure{"MissingNameThatIsNotUtf8", "write \"$(printf 'caf\\351.wav')\" b.wav out.wav", 1,
                "corvane: cannot open caf\\xE9.wav: No such file or directory"},
        Failure{"UnknownCommandNamesTheClosest", "wirte a.wav b.wav out.wav", 2,
                "corvane: unknown command 'wirte'; the closest is 'write'"},
        Failure{"NoAudioDevice", "play a.wav b.wav", 1, "corvane: no audio output device"},
        // Every status 3 says that FIRST went out unmixed.
        Failure{"SecondMissing", "write a.wav nothing.wav out.wav", 3,
                "corvane: cannot open nothing.wav: No such file or directory; a.wav is written unmixed"},
        Failure{"SecondUnreadable", "write a.wav /proc/self/mem out.wav", 3,
                "corvane: cannot read /proc/self/mem: Input/output error; a.wav is written unmixed"},
        Failure{"SecondNotWave", "write a.wav text.wav out.wav", 3,
                "corvane: text.wav is not a PCM WAVE file: not a RIFF WAVE file; a.wav is written unmixed"},
        Failure{"SecondExtensible", "write a.wav extensible.wav out.wav", 3,
                "corvane: extensible.wav is not a PCM WAVE file: format tag 0xFFFE (WAVE_FORMAT_EXTENSIBLE) with the "
                "floating-point sub-format, not PCM; sox extensible.wav -r 44100 -c 1 -b 16 extensible-16bit.wav writes "
                "a plain PCM copy in a.wav's format; a.wav is written unmixed"},
        Failure{"FormatsDiffer", "write a.wav stereo.wav out.wav", 3,
                "corvane: stereo.wav is 22050 Hz stereo 16-bit, a.wav is 44100 Hz mono 16-bit; --convert brings it "
                "to a.wav's format for the mix, or sox stereo.wav -r 44100 -c 1 -b 16 stereo-mono-44k.wav writes a copy "
                "in that format; a.wav is written unmixed"},
        Failure{"WidthNotMixed", "write deep.wav deep2.wav out.wav", 3,
                "corvane: 24-bit samples are not mixed; sox deep.wav -b 16 deep-16bit.wav and sox deep2.wav -b 16 "
                "deep2-16bit.wav write 16-bit copies that are; deep.wav is written unmixed"},
        Failure{"SecondUnmixableWhilePlaying", "play a.wav stereo.wav", 1,
                "corvane: stereo.wav is 22050 Hz stereo 16-bit, a.wav is 44100 Hz mono 16-bit; --convert brings it "
                "to a.wav's format for the mix, or sox stereo.wav -r 44100 -c 1 -b 16 stereo-mono-44k.wav writes a copy "
                "in that format; a.wav is played unmixed"}),
    [](const auto& info) { return std::string(info.param.name); });

// What a command writes on standard output must arrive: into a full device
// every command fails and says so, as careful tools do.
TEST_F(ToolTest, EveryCommandFailsWhenStandardOutputIsFull) {
  // /dev/full accepts the open and refuses each write with "No space left on device", so the error
  // comes only when the text or the mix is written out, perhaps as late as the final flush. A tool
  // that ignored the result of that flush would exit 0 here.
  const std::string full = "corvane: write error: No space left on device\n";
  const std::pair<std::string, std::string> cases[] = {
      {"--help", full},
      {"help", full},
      {"--version", full},
      {"info a.wav", full},
      {"write a.wav b.wav -", "corvane: cannot write standard output: No space left on device\n"},
      {"write a.wav b.wav /dev/stdout", "corvane: cannot write /dev/stdout: No space left on device\n"},
  };
  // The whole of stderr is compared, not its first line, so the failure must be reported once and
  // with nothing after it.
  for (const auto& [arguments, message] : cases) {
    EXPECT_EQ(Shell("{tool} " + arguments + " >/dev/full 2>stderr.txt"), 1) << arguments;
    EXPECT_EQ(File("stderr.txt"), message) << arguments;
  }
}

TEST_F(ToolTest, UnreadableFirstLeavesAnExistingOutputAlone) {
  // The three ways FIRST can fail: it does not open, it opens but cannot be read, and it reads but
  // is no WAVE file. All must be found before the output is touched, or the old contents would be
  // lost for nothing.
  for (const char* first : {"nothing.wav", "/proc/self/mem", "text.wav"}) {
    dir.Write("out.wav", "precious");
    EXPECT_EQ(Run(std::string("write ") + first + " b.wav out.wav").status, 1) << first;
    EXPECT_EQ(File("out.wav"), "precious") << first;
  }
}

TEST_F(ToolTest, UnmixableSecondStillWritesTheFirst) {
  // SECOND fails here by format, by a missing file, by a read error and by not being a WAVE file.
  // In all of them the output is an exact copy of FIRST, header included, and status 3 tells it
  // from a mix.
  for (const char* second : {"stereo.wav", "nothing.wav", "/proc/self/mem", "text.wav"}) {
    EXPECT_EQ(Run(std::string("write a.wav ") + second + " out.wav").status, 3) << second;
    EXPECT_EQ(File("out.wav"), File("a.wav")) << second;
  }
  // These two have the same format, so nothing is wrong with the pair; it is the 24-bit width that
  // is not mixed. FIRST is copied just as when the formats differ.
  EXPECT_EQ(Run("write deep.wav deep2.wav out.wav").status, 3);
  EXPECT_EQ(File("out.wav"), File("deep.wav"));
}

TEST_F(ToolTest, StandardInputIsReadAsFirstOrSecond) {
  // A mix made from named files is the reference: whichever input comes through standard input,
  // the bytes must be the same.
  ASSERT_EQ(Run("write a.wav silence.wav mix.wav").status, 0);
  EXPECT_EQ(Shell("cat a.wav | {tool} write - silence.wav out1.wav"), 0);
  EXPECT_EQ(File("out1.wav"), File("mix.wav"));
  EXPECT_EQ(Shell("cat silence.wav | {tool} write a.wav - out2.wav"), 0);
  EXPECT_EQ(File("out2.wav"), File("mix.wav"));
  // Here standard input is a regular file that can be sought in, unlike the pipes above, and must
  // give the same result.
  EXPECT_EQ(Shell("{tool} write - silence.wav out3.wav < a.wav"), 0);
  EXPECT_EQ(File("out3.wav"), File("mix.wav"));
  // With no file name to put into the suggested sox command, the tool names standard input as `-t
  // wav -` and makes up a name for the copy. The pipe's status is the tool's, because the tool is
  // its last command.
  EXPECT_EQ(Shell("cat stereo.wav | {tool} write a.wav - out4.wav 2>stderr.txt"), 3);
  EXPECT_EQ(File("stderr.txt"),
            "corvane: standard input is 22050 Hz stereo 16-bit, a.wav is 44100 Hz mono 16-bit; --convert brings it "
            "to a.wav's format for the mix, or sox -t wav - -r 44100 -c 1 -b 16 standard-input-mono-44k.wav writes a "
            "copy in that format; a.wav is written unmixed\n");
}

// A writer that never came back to set the RIFF size leaves an empty
// file's 36 before a whole data chunk: it mixes as sox's plain copy of it,
// as FIRST, as SECOND and through a pipe.
TEST_F(ToolTest, RiffSizeOfAnEmptyFileMixesAsSoxsCopy) {
  if (!HaveTool("sox")) GTEST_SKIP() << "sox is not installed";
  // The noise lasts 0.2 s and the bed 0.3 s, so the two orders of mixing give outputs of different
  // lengths, and taking one role for the other would show.
  ASSERT_EQ(Shell("sox -n -r 44100 -c 2 -b 16 noise.wav synth 0.2 whitenoise vol 0.5"), 0);
  ASSERT_EQ(Shell("sox -n -r 44100 -c 2 -b 16 bed.wav synth 0.3 sine 440 vol 0.5"), 0);
  Bytes noise = File("noise.wav");
  // Makes sure sox wrote the plain 44-byte header, with the data chunk's id at offset 36, before
  // bytes are overwritten by position.
  ASSERT_EQ(noise.substr(36, 4), "data");
  // The RIFF size stands at offset 4 and counts what follows it. For a 44-byte file with no
  // samples that is 44 - 8 = 36, although here the data chunk still gives its true size.
  noise.replace(4, 4, Le32(36));
  dir.Write("z.wav", noise);
  ASSERT_EQ(Shell("sox z.wav -t wav plain.wav"), 0);
  // Equal sizes show that sox kept all the samples in spite of the small RIFF size, so its copy
  // can serve as the reference.
  ASSERT_EQ(File("plain.wav").size(), noise.size());

  // The copy is mixed in both roles to get the two references; each later run puts z.wav in one of
  // those roles, by name or through a pipe, and must match the reference for that role.
  ASSERT_EQ(Run("write plain.wav bed.wav first.wav").status, 0);
  ASSERT_EQ(Run("write bed.wav plain.wav second.wav").status, 0);
  const Outcome asFirst = Run("write z.wav bed.wav out1.wav");
  EXPECT_EQ(asFirst.status, 0) << asFirst.err;
  EXPECT_EQ(asFirst.err, "");
  EXPECT_EQ(File("out1.wav"), File("first.wav"));
  EXPECT_EQ(Run("write bed.wav z.wav out2.wav").status, 0);
  EXPECT_EQ(File("out2.wav"), File("second.wav"));
  EXPECT_EQ(Shell("cat z.wav | {tool} write - bed.wav out3.wav"), 0);
  EXPECT_EQ(File("out3.wav"), File("first.wav"));
  EXPECT_EQ(Shell("cat z.wav | {tool} write bed.wav - out4.wav"), 0);
  EXPECT_EQ(File("out4.wav"), File("second.wav"));
}

// Every way out the tool names ends in a mix: each command it prints is run
// as a user would, on the files it names, and the mix of the copies is made.
struct WayOut {
  const char* name;
  // These words go to the shell as they stand, so they must hold the file name as well as the
  // format, and that name must agree with firstName or secondName below.
  std::string makeFirst;   // sox's words after `sox -n`, writing first.*
  std::string makeSecond;  // the same for second.*, or empty for FIRST given twice
  std::string firstName = "first.wav";
  std::string secondName = "second.wav";
  // The file is then fed by a redirection and the tool is given the path /dev/stdin, so the
  // commands it prints name that path and must be fed the same way.
  bool firstOnStandardInput = false;  // given as /dev/stdin
  // A refused FIRST is told alone; SECOND's way out comes once FIRST loads.
  int steps = 1;
};
void PrintTo(const WayOut& c, std::ostream* os) { *os << c.name; }

class WayOutTest : public ToolTest, public ::testing::WithParamInterface<WayOut> {
 protected:
  // The commands in the tool's words, each with the copy it writes.
  static std::vector<std::pair<std::string, std::string>> Commands(const std::string& said) {
    // Group 1 is a whole command and group 2 the copy it writes. The name must be followed by one
    // of the listed words, so an input name is passed over: in "sox deep.wav -b 16 deep-16bit.wav
    // and sox deep2.wav -b 16 deep2-16bit.wav write" the first match ends at deep-16bit.wav and
    // the second at deep2-16bit.wav. A message worded otherwise after the name yields no command,
    // and the test fails on the empty list.
    static const std::regex command(R"(((?:sox|ffmpeg) [^;]*? (\S+\.wav))(?= writes| write| a copy| and))");
    std::vector<std::pair<std::string, std::string>> found;
    for (auto it = std::sregex_iterator(said.begin(), said.end(), command); it != std::sregex_iterator(); ++it) {
      found.emplace_back((*it)[1], (*it)[2]);
    }
    return found;
  }
};

// Makes the inputs, tries the mix, runs the commands in the refusal, and tries again with the
// copies in place of the files they were made from. `first` and `second` follow those renamings,
// so the same lambda serves for each attempt.
TEST_P(WayOutTest, EveryCommandItNamesLeadsToAMix) {
  const WayOut& c = GetParam();
  if (!HaveTool("sox") || !HaveTool("ffmpeg")) GTEST_SKIP() << "sox and ffmpeg are not both installed";
  ASSERT_EQ(Shell("sox -n " + c.makeFirst), 0);
  if (!c.makeSecond.empty()) {
    ASSERT_EQ(Shell("sox -n " + c.makeSecond), 0);
  }
  std::string first = c.firstName;
  // An empty makeSecond means one file in both roles; the two variables then start equal and must
  // both move to the copy.
  std::string second = c.makeSecond.empty() ? c.firstName : c.secondName;
  const auto mix = [&] {
    const std::string feed = c.firstOnStandardInput ? "< '" + first + "' " : "";
    const std::string firstArgument = c.firstOnStandardInput ? "/dev/stdin" : first;
    const int status = Shell("{tool} write " + firstArgument + " " + second + " out.wav " + feed + "2>stderr.txt");
    return std::pair{status, File("stderr.txt")};
  };
  auto [status, said] = mix();
  // A case that mixes at once would test no way out, so the table may hold only inputs that are
  // refused or left unmixed.
  ASSERT_NE(status, 0) << "the inputs mixed as they are";
  // At most `steps` rounds of advice are followed. A round ends with a fresh attempt, and anything
  // but success after the last one fails the test, so advice that leads to another refusal cannot
  // go round for ever.
  for (int step = 0; step < c.steps && status != 0; ++step) {
    const auto commands = Commands(said);
    ASSERT_FALSE(commands.empty()) << said;
    for (const auto& [line, copy] : commands) {
      // Finds FIRST in the command as a whole word, with a space on each side, so that first.wav
      // is not found inside a longer name. With standard input the word to find is /dev/stdin
      // rather than the file's name.
      const bool ofFirst = line.find(" " + (c.firstOnStandardInput ? std::string("/dev/stdin") : first) + " ") !=
                           std::string::npos;
      const std::string feed = ofFirst && c.firstOnStandardInput ? " < '" + first + "'" : "";
      ASSERT_EQ(Shell(line + feed + " >/dev/null 2>&1"), 0) << line << "\nfrom: " << said;
      ASSERT_TRUE(Exists(copy)) << line;
      // The file in the command gives way to its copy. These are two separate tests, not an
      // either-or, because a file given twice is named in one command and both roles must take the
      // copy.
      if (ofFirst) first = copy;
      if (line.find(" " + second + " ") != std::string::npos) second = copy;
    }
    std::tie(status, said) = mix();
  }
  EXPECT_EQ(status, 0) << said;
  // The final mix must be as quiet as one made from good inputs, with no advice left over.
  EXPECT_EQ(said, "");
}

// The pairs cover differences in width, rate, channels, sample type and byte order, and a file
// that is not WAVE at all. FloatFirst takes two rounds, because its FIRST is refused outright
// before SECOND's 8-bit stereo is looked at; the others need one.
INSTANTIATE_TEST_SUITE_P(
    Cases, WayOutTest,
    ::testing::Values(
        WayOut{"TwentyFourBitFirstAndAStereoBed", "-r 44100 -c 1 -b 24 first.wav synth 0.2 sine 300",
               "-r 16000 -c 2 -b 16 second.wav synth 0.3 whitenoise vol 0.3"},
        WayOut{"TwentyFourBitFirstAndAMatchingBed", "-r 44100 -c 1 -b 24 first.wav synth 0.2 sine 300",
               "-r 44100 -c 1 -b 16 second.wav synth 0.3 whitenoise vol 0.3"},
        WayOut{"TwentyFourBitFirstAndAFloatSecond", "-r 44100 -c 1 -b 24 first.wav synth 0.2 sine 300",
               "-r 22050 -c 2 -b 32 -e floating-point second.wav synth 0.3 sine 200"},
        WayOut{"TwentyFourBitFirstAndAFlacSecond", "-r 44100 -c 1 -b 24 first.wav synth 0.2 sine 300",
               "-r 48000 -c 2 -b 16 second.flac synth 0.3 sine 200", "first.wav", "second.flac"},
        WayOut{"FloatFirst", "-r 44100 -c 1 -b 32 -e floating-point first.wav synth 0.2 sine 300",
               "-r 44100 -c 2 -b 8 second.wav synth 0.3 sine 200", "first.wav", "second.wav", false, 2},
        WayOut{"EightBitStereoSecond", "-r 44100 -c 1 -b 16 first.wav synth 0.2 sine 300",
               "-r 22050 -c 2 -b 8 second.wav synth 0.3 sine 200"},
        WayOut{"BigEndianSecond", "-r 44100 -c 2 -b 16 first.wav synth 0.2 sine 300",
               "-r 44100 -c 2 -b 16 -B second.wav synth 0.3 sine 200"},
        WayOut{"BigEndianFloatSecond", "-r 44100 -c 2 -b 16 first.wav synth 0.2 sine 300",
               "-r 8000 -c 1 -b 32 -e floating-point -B second.wav synth 0.3 sine 200"},
        WayOut{"TwentyFourBitFileGivenTwice", "-r 44100 -c 2 -b 24 first.wav synth 0.2 sine 300", ""},
        WayOut{"FloatFileGivenTwice", "-r 44100 -c 2 -b 32 -e floating-point first.wav synth 0.2 sine 300", ""},
        WayOut{"TwentyFourBitFirstOnStandardInput", "-r 44100 -c 1 -b 24 first.wav synth 0.2 sine 300",
               "-r 44100 -c 1 -b 16 second.wav synth 0.3 whitenoise vol 0.3", "first.wav", "second.wav", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ToolTest, FilesMayStartWithADashAfterTheEndOfOptions) {
  fs::copy_file(dir.path() / "a.wav", dir.path() / "-a.wav");
  // After `--` a leading dash is part of a file name, for inputs and output alike. The next
  // command has no `--`, and there an option is still taken as one even after the last file.
  EXPECT_EQ(Run("write -- -a.wav silence.wav -out.wav").status, 0);
  EXPECT_EQ(File("-out.wav"), File("a.wav"));
  EXPECT_EQ(Run("write -q a.wav silence.wav out.wav --quiet").status, 0);
}

// A pseudo-terminal whose other end the test holds, in raw mode so bytes
// pass unchanged.
class Terminal {
 public:
  // O_NOCTTY keeps the new terminal from becoming the test's controlling terminal. When any of the
  // first steps fails, the name stays empty, which tells the caller to skip, and the destructor
  // still closes whatever was opened.
  Terminal() : master_(posix_openpt(O_RDWR | O_NOCTTY)) {
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    termios mode;
    tcgetattr(master_, &mode);
    // Raw mode turns off output processing; otherwise each newline byte would arrive as CR and LF,
    // and neither the messages nor the mix would compare equal.
    cfmakeraw(&mode);
    tcsetattr(master_, TCSANOW, &mode);
    name_ = ptsname(master_);
  }
  ~Terminal() {
    if (master_ >= 0) close(master_);
  }
  const std::string& name() const { return name_; }  // empty when no terminal could be made

  // Reads until nothing has come for 200 ms, or until the other side is closed and its bytes are
  // used up. It takes out what it returns, so a second call sees only what was written later.
  Bytes Drain() const {
    Bytes got;
    char buffer[4096];
    pollfd ready{master_, POLLIN, 0};
    while (poll(&ready, 1, 200) == 1 && (ready.revents & POLLIN)) {
      const ssize_t n = read(master_, buffer, sizeof buffer);
      if (n <= 0) break;
      got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
  }

 private:
  int master_;
  std::string name_;
};

TEST_F(ToolTest, StandardStreamsMustNotBeATerminalButANamedTerminalIsWritten) {
  const Terminal terminal;
  if (terminal.name().empty()) GTEST_SKIP() << "no pseudo-terminal here";
  // The three names all lead to descriptor 1, and the message calls it standard output for each of
  // them.
  for (const char* output : {"-", "/dev/stdout", "/dev/fd/1"}) {
    EXPECT_EQ(Shell("{tool} write a.wav silence.wav " + std::string(output) + " >" + terminal.name() + " 2>stderr.txt"),
              1);
    EXPECT_EQ(File("stderr.txt"), "corvane: standard output is a terminal; send the mix to a file or a pipe\n")
        << output;
  }
  // The refused output is also where messages go, so the text has to be read from the terminal.
  // The file called stderr.txt receives standard output here.
  EXPECT_EQ(Shell("{tool} write a.wav silence.wav /dev/stderr 2>" + terminal.name() + " >stderr.txt"), 1);
  EXPECT_EQ(terminal.Drain(), "corvane: /dev/stderr is a terminal; send the mix to a file or a pipe\n");  // raw: no CR added
  // Nothing to read from a terminal either: said at once, not waited on.
  EXPECT_EQ(Shell("{tool} write - silence.wav out.wav <" + terminal.name() + " 2>stderr.txt"), 1);
  EXPECT_EQ(File("stderr.txt"), "corvane: standard input is a terminal; pipe a WAVE file in\n");
  // Refusing the terminal as FIRST comes before the output is made, so no empty out.wav stays
  // behind.
  EXPECT_FALSE(Exists("out.wav"));
  // The terminal's own device name is accepted, unlike the standard streams that lead to it.
  // Nobody reads the other end until the tool has ended, so the mix has to fit in the terminal's
  // buffer; it is 444 bytes.
  EXPECT_EQ(Shell("{tool} write a.wav silence.wav " + terminal.name()), 0);
  EXPECT_EQ(terminal.Drain(), File("a.wav"));
  EXPECT_TRUE(fs::is_character_file(terminal.name()));
}

// Each kind of OUTPUT path: the mix (a.wav mixed with silence, so a.wav's
// own bytes) arrives where the path leads, and the path is what it was.
struct OutputPath {
  const char* name;
  // Plain function pointers, so the lambdas in the table can capture nothing. What setUp must
  // remember for check, such as an inode number, is left in a file in the folder.
  void (*setUp)(const fs::path& dir);
  std::string line;  // the shell line; `{tool}` is the tool, `{mix}` its arguments before OUTPUT
  // The status of the shell line as a whole, which the test reads from a file and not from Shell's
  // result.
  int status;
  void (*check)(const fs::path& dir, const Bytes& mix);
  // Only root changes to another user. When the suite already runs without privilege, the row runs
  // as it is, since the folder's permissions bind that user too.
  bool asUnprivileged = false;  // when the suite runs as root
  bool needsRoot = false;
};
void PrintTo(const OutputPath& c, std::ostream* os) { *os << c.name; }

// Nothing beside the names the row made: no temporary was left.
void ExpectOnly(const fs::path& folder, std::set<std::string> names) {
  // Compares complete sets, so a missing file fails as well as an extra one. Folders are listed by
  // name and not entered; a row that cares about a subfolder checks it by a call of its own.
  std::set<std::string> found;
  for (const auto& entry : fs::directory_iterator(folder)) found.insert(entry.path().filename().string());
  EXPECT_EQ(found, names) << folder;
}

// What WriteInputs makes, plus the two files the output-path test makes around its command. Tests
// that make neither of those two must take them out of the set.
const std::set<std::string> kInputs = {"a.wav",      "b.wav",          "silence.wav",    "stereo.wav",
                                       "deep.wav",   "deep2.wav",      "text.wav",       "float.wav",
                                       "extensible.wav", "no-output.conf", "stderr.txt", "status.txt"};
std::set<std::string> InputsAnd(std::initializer_list<std::string> more) {
  std::set<std::string> names = kInputs;
  names.insert(more);
  return names;
}

// The stream closes at the end of the statement, so the contents are on file before the next line
// looks at them. An existing file is cut and written again, keeping its inode, owner and mode.
void Write(const fs::path& path, const Bytes& contents) { std::ofstream(path, std::ios::binary) << contents; }

const Bytes kOld = "an older file, longer than nothing";

// A name `>` can create in any usual file system, with no room for more.
const std::string kLongName = std::string(247, 'n') + ".wav";

// Tells the two ways of writing apart: the same number before and after means the file was written
// in place, and another means a new file took its name. It follows links, so a link gives its
// target's number.
std::uint64_t InodeOf(const fs::path& path) {
  struct stat info {};
  stat(path.c_str(), &info);
  return info.st_ino;
}

uid_t OwnerOf(const fs::path& path) {
  struct stat info {};
  stat(path.c_str(), &info);
  return info.st_uid;
}

// A tool run as another user works in the system's temporary folder, which
// anyone reaches, as a private build tree is not; the test's folder is opened
// to others and holds a copy of the tool that anyone can run.
class ToolAsAnotherUserTest : public ToolTest {
 protected:
  // Only the place of the folder changes: the inputs and helpers are the base fixture's.
  ToolAsAnotherUserTest() : ToolTest(fs::temp_directory_path()) {}

  // Gives the folder mode 0755, so others can enter and read but not create files in it, and puts
  // the tool's copy there. Call it once in a test, because copying onto an existing file throws; a
  // test that lists the folder must remove the copy first.
  fs::path ToolForAnotherUser() {
    fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec |
                                    fs::perms::group_read | fs::perms::others_read);
    const fs::path copy = dir.path() / "corvane-copy";
    fs::copy_file(BuiltFile(CORVANE_TOOL_PATH), copy);
    return copy;
  }
};

class ToolOutputPathTest : public ToolAsAnotherUserTest, public ::testing::WithParamInterface<OutputPath> {};

// Silence as FIRST and a pattern longer than a streamed mix's window as
// SECOND, writable by anyone in a folder that takes no new file: a mix of
// the two holds SECOND's bytes.
const Bytes kLockedSecond = CanonicalWave(1, 44100, 16, Pattern(6 << 20, 7));
// Sets both files to 0666 and then the folder to 0555. Without write permission on the folder no
// temporary can be made or renamed there, so writing in place is the one way left. The folder is
// closed last, as an ordinary user could not create the files in it afterwards.
void LockedPair(const fs::path& d) {
  fs::create_directory(d / "locked");
  Write(d / "locked" / "first.wav", CanonicalWave(1, 44100, 16, Bytes(6 << 20, '\0')));
  Write(d / "locked" / "second.wav", kLockedSecond);
  for (const char* name : {"first.wav", "second.wav"}) {
    fs::permissions(d / "locked" / name, fs::perms::all & ~fs::perms::owner_exec & ~fs::perms::group_exec &
                                             ~fs::perms::others_exec);
  }
  fs::permissions(d / "locked", fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                    fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
  Write(d / "inode.txt", std::to_string(InodeOf(d / "locked" / "second.wav")));
}
// Serves both orders of the inputs: silence and the pattern have one format and one length, so the
// mix is second.wav's bytes whichever is FIRST. Cutting the output before it had been read as an
// input would lose those bytes.
void ExpectLockedPairMixedInto(const fs::path& d, const std::string& name) {
  EXPECT_EQ(ReadAll(d / "stderr.txt"), "");
  // Compared inside EXPECT_TRUE so that a mismatch prints a size and not 6 MiB of samples.
  EXPECT_TRUE(ReadAll(d / "locked" / name) == kLockedSecond) << fs::file_size(d / "locked" / name) << " bytes";
  EXPECT_EQ(ReadAll(d / "inode.txt"), std::to_string(InodeOf(d / "locked" / name)));  // written in place
  ExpectOnly(d / "locked", {"first.wav", "second.wav"});
  fs::permissions(d / "locked", fs::perms::owner_all);  // so the folder can be removed
}

// A mix larger than the small file system mounted at small/.
void MakeBig(const fs::path& d) {
  // One MiB of samples against the 64 KiB the mount can hold, so a temporary staged in that folder
  // would run out of room.
  Write(d / "big.wav", CanonicalWave(1, 44100, 16, Pattern(1 << 20, 8)));
  fs::create_directory(d / "small");
}
// Run inside a private mount namespace by the rows that use it, so the mount ends with that shell
// and the test's folder can be removed. Those rows write got.wav outside small/, where there is
// room, and check sees it after the mount is gone.
const std::string kSmallMount = "mount -t tmpfs -o size=64k tmpfs small";

// Sets up the row's path, turns its line into a shell command, runs it as root or as another user,
// and leaves the verdict to the row. Placeholders are expanded in order, `{mix}` first, because it
// brings in a `{tool}` of its own.
TEST_P(ToolOutputPathTest, ArrivesWhereThePathLeadsAndLeavesThePathAsItWas) {
  const OutputPath& c = GetParam();
  if (c.needsRoot && geteuid() != 0) GTEST_SKIP() << "only root makes device nodes and gives files away";
  GetParam().setUp(dir.path());
  std::string line = c.line;
  if (const std::size_t mix = line.find("{mix}"); mix != std::string::npos) {
    line.replace(mix, 5, "{tool} write a.wav silence.wav");
  }
  fs::path tool = BuiltFile(CORVANE_TOOL_PATH);
  // Running as root, the test has to become another user to meet a refusal. The tool is then named
  // by its copy, which that user can reach in the opened folder.
  if (c.asUnprivileged && geteuid() == 0) {
    if (!HaveTool("setpriv")) GTEST_SKIP() << "setpriv is not installed";
    // Root writes anywhere: the folder's refusal shows only to another user.
    tool = ToolForAnotherUser();
    for (std::size_t at; (at = line.find("{tool}")) != std::string::npos;) {
      // Unlike ToolCommand, this puts no quotes round the path, because the line is about to be
      // wrapped in single quotes. For the same reason a row run this way may have no single quote
      // in its line.
      line.replace(at, 6, std::string(CORVANE_TOOL_EMULATOR " ") + tool.string());
    }
    line = "setpriv --reuid=nobody --regid=nogroup --clear-groups sh -c '" + line + "'";
  }
  // The outer shell opens stderr.txt and status.txt, so they can be made even when the tool runs
  // as a user who may not write to this folder. The last echo makes the group succeed, which
  // leaves the tool's status to be read from the file.
  line = "{ " + line + " 2>stderr.txt; echo $? >status.txt; }";
  ASSERT_EQ(Shell(line, tool), 0);
  // The copy is gone before check runs, so rows that list the whole folder do not find it.
  if (c.asUnprivileged && geteuid() == 0) fs::remove(tool);
  EXPECT_EQ(std::stoi(File("status.txt")), c.status) << File("stderr.txt");
  // SECOND is silence in the common line, so FIRST's own bytes are the expected mix. Rows that mix
  // other files ignore this argument.
  c.check(dir.path(), File("a.wav"));
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, ToolOutputPathTest,
    ::testing::Values(
        OutputPath{"RegularFile", [](const fs::path& d) { Write(d / "out.wav", kOld); }, "{mix} out.wav", 0,
                   [](const fs::path& d, const Bytes& mix) {
                     EXPECT_EQ(ReadAll(d / "out.wav"), mix);
                     // symlink_status does not follow links, so this also rules out a link
                     // standing where the file was.
                     EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(d / "out.wav")));
                     ExpectOnly(d, InputsAnd({"out.wav"}));
                   }},
        OutputPath{"NewFile", [](const fs::path&) {}, "{mix} out.wav", 0,
                   [](const fs::path& d, const Bytes& mix) {
                     EXPECT_EQ(ReadAll(d / "out.wav"), mix);
                     ExpectOnly(d, InputsAnd({"out.wav"}));
                   }},
        OutputPath{"Symlink",
                   [](const fs::path& d) {
                     Write(d / "target.wav", kOld);
                     fs::create_symlink("target.wav", d / "link");
                   },
                   "{mix} link", 0,
                   [](const fs::path& d, const Bytes& mix) {
                     // Replacing the file must happen at the link's target: the link still holds
                     // the same text, and the target has the new contents.
                     EXPECT_EQ(fs::read_symlink(d / "link"), "target.wav");
                     EXPECT_EQ(ReadAll(d / "target.wav"), mix);
                     ExpectOnly(d, InputsAnd({"target.wav", "link"}));
                   }},
        OutputPath{"SymlinkChainAcrossFolders",
                   [](const fs::path& d) {
                     fs::create_directory(d / "sub");
                     Write(d / "sub" / "target.wav", kOld);
                     // A relative link is read from the folder that holds it. absolute leads to
                     // outer, outer to sub/inner, and inner's "target.wav" means sub/target.wav,
                     // not a file beside outer.
                     fs::create_symlink("target.wav", d / "sub" / "inner");
                     fs::create_symlink("sub/inner", d / "outer");
                     fs::create_symlink(d / "outer", d / "absolute");
                   },
                   "{mix} absolute", 0,
                   [](const fs::path& d, const Bytes& mix) {
                     EXPECT_TRUE(fs::is_symlink(d / "absolute"));
                     EXPECT_TRUE(fs::is_symlink(d / "outer"));
                     EXPECT_TRUE(fs::is_symlink(d / "sub" / "inner"));
                     EXPECT_EQ(ReadAll(d / "sub" / "target.wav"), mix);
                     ExpectOnly(d / "sub", {"target.wav", "inner"});  // the temporary was beside the target
                   }},
        OutputPath{"DanglingSymlink", [](const fs::path& d) { fs::create_symlink("new.wav", d / "link"); },
                   "{mix} link", 0,
                   [](const fs::path& d, const Bytes& mix) {
                     EXPECT_TRUE(fs::is_symlink(d / "link"));
                     // The link leads to a name that does not exist yet, and the file is made
                     // under that name, as a shell's redirection would do.
                     EXPECT_EQ(ReadAll(d / "new.wav"), mix);
                   }},
        OutputPath{"SymlinkLoop",
                   [](const fs::path& d) {
                     fs::create_symlink("two", d / "one");
                     fs::create_symlink("one", d / "two");
                   },
                   "{mix} one", 1,
                   [](const fs::path& d, const Bytes&) {
                     EXPECT_EQ(ReadAll(d / "stderr.txt"),
                               "corvane: cannot write one: Too many levels of symbolic links\n");
                     ExpectOnly(d, InputsAnd({"one", "two"}));
                   }},
        OutputPath{"FifoWithAReader", [](const fs::path& d) { ASSERT_EQ(mkfifo((d / "fifo").c_str(), 0600), 0); },
                   "cat fifo >got.wav & {mix} fifo; wait", 0,
                   [](const fs::path& d, const Bytes& mix) {
                     EXPECT_EQ(ReadAll(d / "got.wav"), mix);
                     // The FIFO must still be one: renaming a finished file over it would leave
                     // the reader waiting and a regular file in its place.
                     EXPECT_TRUE(fs::is_fifo(d / "fifo"));
                     ExpectOnly(d, InputsAnd({"fifo", "got.wav"}));
                   }},
        OutputPath{"CharacterDevice",
                   [](const fs::path& d) {
                     // Makes a second null device in the test's folder, so that a tool that
                     // replaced devices by files would harm this node and not the machine's own.
                     struct stat null;
                     ASSERT_EQ(stat("/dev/null", &null), 0);
                     ASSERT_EQ(mknod((d / "null").c_str(), S_IFCHR | 0666, null.st_rdev), 0);
                   },
                   "{mix} null", 0,
                   [](const fs::path& d, const Bytes&) {
                     EXPECT_TRUE(fs::is_character_file(d / "null"));
                     ExpectOnly(d, InputsAnd({"null"}));
                   },
                   false, true},
        OutputPath{"DevStdoutIntoAPipe", [](const fs::path&) {}, "{mix} /dev/stdout | cat >got.wav", 0,
                   [](const fs::path& d, const Bytes& mix) {
                     EXPECT_EQ(ReadAll(d / "got.wav"), mix);
                     EXPECT_TRUE(fs::is_character_file("/dev/null"));
                   }},
        OutputPath{"DashIntoAPipe", [](const fs::path&) {}, "{mix} - | cat >got.wav", 0,
                   [](const fs::path& d, const Bytes& mix) {
                     EXPECT_EQ(ReadAll(d / "got.wav"), mix);
                     ExpectOnly(d, InputsAnd({"got.wav"}));
                   }},
        OutputPath{"DashIntoAFileAfterOtherOutput", [](const fs::path&) {}, "{ echo before; {mix} -; } >got.wav", 0,
                   [](const fs::path& d, const Bytes& mix) { EXPECT_EQ(ReadAll(d / "got.wav"), "before\n" + mix); }},
        // A name of an open descriptor is written where the descriptor
        // stands, as `>` and `>>` left it: what the shell wrote stays.
        OutputPath{"DevStdoutOntoAFileBetweenWrites", [](const fs::path&) {},
                   "{ echo HEADER; {mix} /dev/stdout; echo TRAILER; } >got.wav", 0,
                   [](const fs::path& d, const Bytes& mix) {
                     // The mix has to start at the descriptor's position and leave it at the mix's
                     // end: 7 bytes of header, 444 of mix, then 8 of trailer. Opening the file
                     // anew by name would start at 0 and overwrite the header.
                     EXPECT_EQ(ReadAll(d / "got.wav"), "HEADER\n" + mix + "TRAILER\n");
                     EXPECT_TRUE(fs::is_symlink("/dev/stdout"));
                     ExpectOnly(d, InputsAnd({"got.wav"}));
                   }},
        OutputPath{"DevFdOneAppendedToALog", [](const fs::path& d) { Write(d / "log.txt", "LOG\n"); },
                   "{ echo HEADER; {mix} /dev/fd/1; echo TRAILER; } >>log.txt", 0,
                   [](const fs::path& d, const Bytes& mix) {
                     EXPECT_EQ(ReadAll(d / "log.txt"), "LOG\nHEADER\n" + mix + "TRAILER\n");
                     ExpectOnly(d, InputsAnd({"log.txt"}));
                   }},
        OutputPath{"ProcSelfFdOfAnotherDescriptor", [](const fs::path&) {},
                   "{ echo HEADER >&5; {mix} /proc/self/fd/5; } 5>got.wav", 0,
                   [](const fs::path& d, const Bytes& mix) {
                     // The same rule for a descriptor the shell opened under another number, which
                     // the tool inherits without its being one of the standard streams.
                     EXPECT_EQ(ReadAll(d / "got.wav"), "HEADER\n" + mix);
                     ExpectOnly(d, InputsAnd({"got.wav"}));
                   }},
        OutputPath{"NameOf251Bytes", [](const fs::path& d) { Write(d / kLongName, kOld); }, "{mix} " + kLongName, 0,
                   [](const fs::path& d, const Bytes& mix) {
                     // The name is near the usual limit of 255 bytes, so a temporary named by
                     // adding a suffix of more than four bytes to it could not be created.
                     EXPECT_EQ(ReadAll(d / kLongName), mix);
                     ExpectOnly(d, InputsAnd({kLongName}));
                   }},
        // Bytes that are not UTF-8, as FIRST, SECOND and OUTPUT.
        OutputPath{"NamesThatAreNotUtf8",
                   [](const fs::path& d) {
                     fs::copy_file(d / "a.wav", d / "caf\xe9.wav");
                     fs::copy_file(d / "silence.wav", d / "\xff.wav");
                   },
                   "{tool} write \"$(printf \"caf\\351.wav\")\" \"$(printf \"\\377.wav\")\" \"$(printf \"out\\351.wav\")\"", 0,
                   [](const fs::path& d, const Bytes& mix) {
                     EXPECT_EQ(ReadAll(d / "out\xe9.wav"), mix);
                     ExpectOnly(d, InputsAnd({"caf\xe9.wav", "\xff.wav", "out\xe9.wav"}));
                   }},
        OutputPath{"Folder", [](const fs::path& d) { fs::create_directory(d / "folder"); }, "{mix} folder", 1,
                   [](const fs::path& d, const Bytes&) {
                     EXPECT_EQ(ReadAll(d / "stderr.txt"),
                               "corvane: cannot write folder: it is a folder; name a file in it\n");
                     EXPECT_TRUE(fs::is_empty(d / "folder"));
                   }},
        OutputPath{"ModeOwnerOnly",
                   [](const fs::path& d) {
                     Write(d / "out.wav", kOld);
                     fs::permissions(d / "out.wav", fs::perms::owner_read | fs::perms::owner_write);
                   },
                   "umask 022; {mix} out.wav", 0,
                   [](const fs::path& d, const Bytes& mix) {
                     EXPECT_EQ(ReadAll(d / "out.wav"), mix);
                     // The old file's 0600 wins over the umask: a file newly made under 022 would
                     // normally get 0644 and open the contents to others.
                     EXPECT_EQ(fs::status(d / "out.wav").permissions(), fs::perms::owner_read | fs::perms::owner_write);
                   }},
        OutputPath{"OwnerAndGroupKeptForRoot",
                   [](const fs::path& d) {
                     Write(d / "out.wav", kOld);
                     // The owner is given away before the mode is set, as a change of owner may
                     // clear the set-group-ID bit.
                     ASSERT_EQ(chown((d / "out.wav").c_str(), 65534, 65534), 0);
                     fs::permissions(d / "out.wav", fs::perms::owner_read | fs::perms::owner_write |
                                                        fs::perms::group_read | fs::perms::set_gid);
                   },
                   "{mix} out.wav", 0,
                   [](const fs::path& d, const Bytes& mix) {
                     EXPECT_EQ(ReadAll(d / "out.wav"), mix);
                     struct stat after;
                     ASSERT_EQ(stat((d / "out.wav").c_str(), &after), 0);
                     EXPECT_EQ(after.st_uid, 65534u);
                     EXPECT_EQ(after.st_gid, 65534u);
                     EXPECT_EQ(after.st_mode & 07777, 02640u);  // the set-group-ID bit outlives the change of owner
                   },
                   false, true},
        OutputPath{"HardLinkIsSplit",
                   [](const fs::path& d) {
                     Write(d / "out.wav", kOld);
                     fs::create_hard_link(d / "out.wav", d / "other.wav");
                   },
                   "{mix} out.wav", 0,
                   [](const fs::path& d, const Bytes& mix) {
                     EXPECT_EQ(ReadAll(d / "out.wav"), mix);
                     // The new mix takes over one name only. The other name keeps the old file and
                     // its contents, which leaves out.wav with a link count of 1.
                     EXPECT_EQ(ReadAll(d / "other.wav"), kOld);
                     EXPECT_EQ(fs::hard_link_count(d / "out.wav"), 1u);
                   }},
        OutputPath{"WritableFileInAReadOnlyFolder",
                   [](const fs::path& d) {
                     fs::create_directory(d / "locked");
                     Write(d / "locked" / "out.wav", kOld);
                     fs::permissions(d / "locked" / "out.wav", fs::perms::all & ~fs::perms::owner_exec &
                                                                   ~fs::perms::group_exec & ~fs::perms::others_exec);
                     fs::permissions(d / "locked", fs::perms::owner_read | fs::perms::owner_exec |
                                                       fs::perms::group_read | fs::perms::group_exec |
                                                       fs::perms::others_read | fs::perms::others_exec);
                     struct stat before;
                     stat((d / "locked" / "out.wav").c_str(), &before);
                     // The inode number from before the run is kept in a file for check, which has
                     // no other way to learn it.
                     Write(d / "inode.txt", std::to_string(before.st_ino));
                   },
                   "{mix} locked/out.wav", 0,
                   [](const fs::path& d, const Bytes& mix) {
                     EXPECT_EQ(ReadAll(d / "locked" / "out.wav"), mix);
                     struct stat after;
                     stat((d / "locked" / "out.wav").c_str(), &after);
                     EXPECT_EQ(ReadAll(d / "inode.txt"), std::to_string(after.st_ino));  // written in place
                     ExpectOnly(d / "locked", {"out.wav"});
                     fs::permissions(d / "locked", fs::perms::owner_all);  // so the folder can be removed
                   },
                   true},
        // Permission as `>` sees it: another user's 0444 file is not replaced,
        // though the folder would let the rename through.
        OutputPath{"ReadOnlyFileOfAnotherUser",
                   [](const fs::path& d) {
                     fs::create_directory(d / "open");
                     // The folder is open to all and not sticky, so the other user could rename a
                     // new file over out.wav. The refusal must therefore come from the file's own
                     // mode, checked before anything is replaced.
                     fs::permissions(d / "open", fs::perms::all);
                     Write(d / "open" / "out.wav", kOld);
                     fs::permissions(d / "open" / "out.wav",
                                     fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
                   },
                   "{mix} open/out.wav", 1,
                   [](const fs::path& d, const Bytes&) {
                     EXPECT_EQ(ReadAll(d / "stderr.txt"), "corvane: cannot write open/out.wav: Permission denied\n");
                     EXPECT_EQ(ReadAll(d / "open" / "out.wav"), kOld);
                     EXPECT_EQ(OwnerOf(d / "open" / "out.wav"), 0u);
                     ExpectOnly(d / "open", {"out.wav"});
                   },
                   true, true},
        // A sticky folder lets no one rename over another user's file, but
        // the file is writable: written in place, as `>` writes it.
        OutputPath{"WritableFileOfAnotherUserInAStickyFolder",
                   [](const fs::path& d) {
                     fs::create_directory(d / "sticky");
                     // Anyone may create files here, so staging a temporary works, but the sticky
                     // bit stops a user who owns neither the file nor the folder from renaming
                     // over it. The tool has to fall back to the file itself.
                     fs::permissions(d / "sticky", fs::perms::all | fs::perms::sticky_bit);
                     Write(d / "sticky" / "out.wav", kOld);
                     fs::permissions(d / "sticky" / "out.wav", fs::perms::owner_read | fs::perms::owner_write |
                                                                   fs::perms::group_read | fs::perms::group_write |
                                                                   fs::perms::others_read | fs::perms::others_write);
                     Write(d / "inode.txt", std::to_string(InodeOf(d / "sticky" / "out.wav")));
                   },
                   "{mix} sticky/out.wav", 0,
                   [](const fs::path& d, const Bytes& mix) {
                     EXPECT_EQ(ReadAll(d / "sticky" / "out.wav"), mix);
                     EXPECT_EQ(ReadAll(d / "inode.txt"), std::to_string(InodeOf(d / "sticky" / "out.wav")));
                     EXPECT_EQ(OwnerOf(d / "sticky" / "out.wav"), 0u);
                     ExpectOnly(d / "sticky", {"out.wav"});
                   },
                   true, true},
        // One file mounted over another, as a container's volume of one
        // file: the rename cannot replace it, the write goes through it.
        OutputPath{"BindMountedFile",
                   [](const fs::path& d) {
                     Write(d / "out.wav", kOld);
                     Write(d / "volume.wav", kOld);
                   },
                   "unshare -m --propagation private sh -c \"mount --bind volume.wav out.wav && {mix} out.wav\"", 0,
                   [](const fs::path& d, const Bytes& mix) {
                     // The mount lived in a namespace of its own and ended with that shell, so the
                     // two files are seen apart again here.
                     EXPECT_EQ(ReadAll(d / "volume.wav"), mix);  // what the mount showed as out.wav
                     EXPECT_EQ(ReadAll(d / "out.wav"), kOld);    // under the mount, untouched
                     ExpectOnly(d, InputsAnd({"out.wav", "volume.wav"}));
                   },
                   false, true},
        // A file cut in place is cut only once both inputs are read, even
        // when it is one of them; SECOND is longer than the window a
        // streamed mix reads it by.
        OutputPath{"InPlaceOutputIsFirst", LockedPair, "{tool} write locked/second.wav locked/first.wav locked/second.wav",
                   0, [](const fs::path& d, const Bytes&) { ExpectLockedPairMixedInto(d, "second.wav"); }, true},
        OutputPath{"InPlaceOutputIsSecond", LockedPair, "{tool} write locked/first.wav locked/second.wav locked/second.wav",
                   0, [](const fs::path& d, const Bytes&) { ExpectLockedPairMixedInto(d, "second.wav"); }, true},
        // A link is replaced beside its target, whatever its own folder allows.
        OutputPath{"LinkInAFolderThatRefusesNewFiles",
                   [](const fs::path& d) {
                     fs::create_directories(d / "links");
                     fs::create_directories(d / "open");
                     fs::permissions(d / "open", fs::perms::all);
                     Write(d / "open" / "target.wav", kOld);
                     fs::permissions(d / "open" / "target.wav", fs::perms::all & ~fs::perms::others_exec &
                                                                    ~fs::perms::group_exec & ~fs::perms::owner_exec);
                     Write(d / "inode.txt", std::to_string(InodeOf(d / "open" / "target.wav")));
                     fs::create_symlink("../open/target.wav", d / "links" / "link");
                   },
                   "{mix} links/link", 0,
                   [](const fs::path& d, const Bytes& mix) {
                     EXPECT_EQ(ReadAll(d / "open" / "target.wav"), mix);
                     // A different inode shows the target was replaced, not rewritten, although
                     // the other user may not create files in the folder that holds the link.
                     EXPECT_NE(ReadAll(d / "inode.txt"), std::to_string(InodeOf(d / "open" / "target.wav")));
                     EXPECT_TRUE(fs::is_symlink(d / "links" / "link"));
                     ExpectOnly(d / "links", {"link"});
                   },
                   true},
        // ...and where only the link's folder takes new files, the target is
        // written in place, as `>` through the link writes it.
        OutputPath{"LinkToAFileInAFolderThatRefusesNewFiles",
                   [](const fs::path& d) {
                     fs::create_directories(d / "links");
                     fs::permissions(d / "links", fs::perms::all);
                     fs::create_directories(d / "locked");
                     Write(d / "locked" / "target.wav", kOld);
                     fs::permissions(d / "locked" / "target.wav", fs::perms::all & ~fs::perms::others_exec &
                                                                      ~fs::perms::group_exec & ~fs::perms::owner_exec);
                     fs::permissions(d / "locked", fs::perms::owner_read | fs::perms::owner_exec |
                                                       fs::perms::group_read | fs::perms::group_exec |
                                                       fs::perms::others_read | fs::perms::others_exec);
                     Write(d / "inode.txt", std::to_string(InodeOf(d / "locked" / "target.wav")));
                     fs::create_symlink("../locked/target.wav", d / "links" / "link");
                   },
                   "{mix} links/link", 0,
                   [](const fs::path& d, const Bytes& mix) {
                     EXPECT_EQ(ReadAll(d / "locked" / "target.wav"), mix);
                     // The opposite of the row before: the temporary would have to stand beside
                     // the target, and that folder takes none, so the target keeps its inode.
                     // Being able to write in the link's folder must not lead to the link being
                     // replaced.
                     EXPECT_EQ(ReadAll(d / "inode.txt"), std::to_string(InodeOf(d / "locked" / "target.wav")));
                     ExpectOnly(d / "links", {"link"});
                     fs::permissions(d / "locked", fs::perms::owner_all);  // so the folder can be removed
                   },
                   true},
        // What is not a regular file is not staged: on a file system with
        // no room for the mix, a descriptor's name, a FIFO and a folder come
        // out as they would with room.
        OutputPath{"DescriptorNameOnAFullFileSystem", MakeBig,
                   "unshare -m --propagation private sh -c \"" + kSmallMount +
                       " && ln -s /proc/self/fd/1 small/stdout && {tool} write big.wav silence.wav small/stdout >got.wav\"",
                   0, [](const fs::path& d, const Bytes&) { EXPECT_EQ(ReadAll(d / "got.wav"), ReadAll(d / "big.wav")); },
                   false, true},
        OutputPath{"FifoOnAFullFileSystem", MakeBig,
                   "unshare -m --propagation private sh -c \"" + kSmallMount +
                       " && mkfifo small/fifo && { timeout 20 cat small/fifo >got.wav & {tool} write big.wav silence.wav small/fifo; "
                       "status=\\$?; wait; exit \\$status; }\"",
                   0, [](const fs::path& d, const Bytes&) { EXPECT_EQ(ReadAll(d / "got.wav"), ReadAll(d / "big.wav")); },
                   false, true},
        OutputPath{"FolderOnAFullFileSystem", MakeBig,
                   "unshare -m --propagation private sh -c \"" + kSmallMount +
                       " && mkdir small/folder && {tool} write big.wav silence.wav small/folder\"",
                   1,
                   [](const fs::path& d, const Bytes&) {
                     EXPECT_EQ(ReadAll(d / "stderr.txt"),
                               "corvane: cannot write small/folder: it is a folder; name a file in it\n");
                   },
                   false, true},
        // A batch stages first, for the speed of many new files in a folder;
        // these come out right there too.
        OutputPath{"BatchIntoADescriptorNameOnAFullFileSystem", MakeBig,
                   "unshare -m --propagation private sh -c \"" + kSmallMount +
                       " && ln -s /proc/self/fd/1 small/stdout && printf 'big.wav\\tsilence.wav\\tsmall/stdout\\n' "
                       ">list.txt && {tool} batch -q list.txt >got.wav\"",
                   0, [](const fs::path& d, const Bytes&) { EXPECT_EQ(ReadAll(d / "got.wav"), ReadAll(d / "big.wav")); },
                   false, true},
        OutputPath{"BatchIntoAFifoOnAFullFileSystem", MakeBig,
                   "unshare -m --propagation private sh -c \"" + kSmallMount +
                       " && mkfifo small/fifo && printf 'big.wav\\tsilence.wav\\tsmall/fifo\\n' >list.txt && "
                       "{ timeout 20 cat small/fifo >got.wav & {tool} batch -q list.txt; status=\\$?; wait; exit \\$status; }\"",
                   0, [](const fs::path& d, const Bytes&) { EXPECT_EQ(ReadAll(d / "got.wav"), ReadAll(d / "big.wav")); },
                   false, true},
        OutputPath{"BatchIntoAFolder", MakeBig,
                   "mkdir small/folder && printf 'big.wav\\tsilence.wav\\tsmall/folder\\n' >list.txt && "
                   "{tool} batch -q list.txt",
                   1,
                   [](const fs::path& d, const Bytes&) {
                     // Looked for anywhere in the output, since a batch may say more than this one
                     // line.
                     EXPECT_NE(ReadAll(d / "stderr.txt").find("cannot write small/folder: it is a folder; name a file in it\n"),
                               std::string::npos) << ReadAll(d / "stderr.txt");
                     EXPECT_TRUE(fs::is_empty(d / "small" / "folder"));
                   }}),
    [](const auto& info) { return std::string(info.param.name); });

// The one road that writes a file in place, a sticky folder and another
// user's writable file: a signal while the mix is copied in waits until the
// file is whole, then ends the tool, in write and in batch.
TEST_F(ToolAsAnotherUserTest, SignalDuringTheCopyIntoAFileInPlaceEndsOnceTheFileIsWhole) {
  if (geteuid() != 0) GTEST_SKIP() << "only root gives a file to another user";
  if (!HaveTool("setpriv")) GTEST_SKIP() << "setpriv is not installed";
  const fs::path tool = ToolForAnotherUser();
  fs::create_directory(dir.path() / "sticky");
  fs::permissions(dir.path() / "sticky", fs::perms::all | fs::perms::sticky_bit);
  // 64 MiB of samples make the copy last long enough to be seen from outside between its start and
  // its end.
  dir.Write("big.wav", CanonicalWave(1, 44100, 16, Pattern(64 << 20, 6)));
  // The same mix made undisturbed is the reference for the file that the interrupted run leaves.
  ASSERT_EQ(Shell("{tool} write big.wav silence.wav mix.wav"), 0);
  const Bytes mix = ReadAll(dir.path() / "mix.wav");
  dir.Write("list.txt", "big.wav\tsilence.wav\tsticky/out.wav\n");
  const fs::path out = dir.path() / "sticky" / "out.wav";
  for (const std::string command : {"write big.wav silence.wav sticky/out.wav", "batch list.txt"}) {
    SCOPED_TRACE(command);
    bool caught = false;
    // Hitting the moment depends on timing, so there are up to five attempts for each command,
    // each beginning with the old file and its open mode put back.
    for (int attempt = 0; attempt < 5 && !caught; ++attempt) {
      Write(out, kOld);
      fs::permissions(out, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                               fs::perms::group_write | fs::perms::others_read | fs::perms::others_write);
      // Each program in the chain replaces the one before through exec, so the forked child's pid
      // becomes the tool's and the signal goes to it rather than to a waiting shell.
      const std::string line = "cd '" + dir.path().string() + "' && ALSA_CONFIG_PATH=no-output.conf exec setpriv " +
                               "--reuid=nobody --regid=nogroup --clear-groups " + CORVANE_TOOL_EMULATOR +
                               " '" + tool.string() + "' " + command + " 2>stderr.txt";
      const pid_t child = fork();
      if (child == 0) {
        RestoreDefaultSignals();
        execl("/bin/sh", "sh", "-c", line.c_str(), static_cast<char*>(nullptr));
        _exit(127);
      }
      // The signal goes once the old file is cut and before the mix is all in.
      int status = 0;
      bool ended = false;
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      while (!ended && std::chrono::steady_clock::now() < deadline) {
        std::error_code error;
        const auto size = fs::file_size(out, error);
        // The old file is 34 bytes. Any other size below the full mix means the cut has happened
        // and the copy is not done. The loop does not sleep, since that window may be short.
        if (!error && size != kOld.size() && size < mix.size()) {
          kill(child, SIGTERM);
          caught = true;
          break;
        }
        // Once this succeeds the child is reaped and `status` holds its end, so the blocking wait
        // after the loop must be skipped.
        ended = waitpid(child, &status, WNOHANG) == child;
      }
      if (!ended) waitpid(child, &status, 0);
      if (!caught) continue;  // the copy went by between two looks: again
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM)
          << status << ": " << ReadAll(dir.path() / "stderr.txt");
      // Ending by the signal is right only if the file is whole: a handler that acted at once
      // would leave a cut file and no old one to go back to.
      EXPECT_TRUE(ReadAll(out) == mix) << fs::file_size(out) << " of " << mix.size() << " bytes";
      ExpectOnly(dir.path() / "sticky", {"out.wav"});
    }
    // Not catching the copy counts as a failure here, where the ending-signal suite skips: a pass
    // without the signal would prove nothing.
    if (!caught) ADD_FAILURE() << "the copy was never seen under way";
  }
}

TEST_F(ToolTest, WriteLoadsNoAudioLibrary) {
  // The dynamic loader names every library it loads; play shows what it would say.
  const auto loaded = [&](const std::string& command) {
    // The loader adds the process id to the name debug, so one run can leave several files. They
    // are joined and removed after reading, which keeps play's trace out of write's.
    Shell("LD_DEBUG=libs LD_DEBUG_OUTPUT=debug {tool} " + command + " 2>/dev/null");
    Bytes all;
    for (const auto& entry : fs::directory_iterator(dir.path())) {
      if (entry.path().filename().string().starts_with("debug")) {
        all += ReadAll(entry.path());
        fs::remove(entry.path());
      }
    }
    return all;
  };
  const Bytes playing = loaded("play a.wav b.wav");
  // Play is the control: if even it does not load the library on this machine, its absence from
  // write's trace means nothing and the test is skipped.
  if (playing.find("libasound") == std::string::npos) GTEST_SKIP() << "play loads no libasound here";
  const Bytes writing = loaded("write a.wav b.wav out.wav");
  // Shows that the loader did write a trace for write; an empty trace would pass the check for the
  // library by accident.
  EXPECT_NE(writing.find("calling init"), std::string::npos) << "the loader said nothing";
  EXPECT_EQ(writing.find("libasound"), std::string::npos);
  EXPECT_EQ(File("out.wav").size(), 444u);
}

// 256 MiB of silence and a short second: the mix is quick, the write long.
constexpr std::uint32_t kLongJobBytes = 256u << 20;
void WriteLongJob(const fs::path& d) {
  // Builds the 44-byte header by hand: 4 bytes of "RIFF", 4 of size, bytes 8 to 39 of a canonical
  // header from "WAVE" through the data chunk's id, and 4 of data size. Taking only the middle
  // from an empty file gives the format without making 256 MiB in memory.
  Write(d / "big.wav", "RIFF" + Le32(36 + kLongJobBytes) + CanonicalWave(2, 44100, 16, "").substr(8, 32) +
                           Le32(kLongJobBytes));
  // Growing the file fills it with zeros, which are the silence, and costs no disk space where the
  // file system keeps holes.
  fs::resize_file(d / "big.wav", 44 + kLongJobBytes);
  Write(d / "short.wav", CanonicalWave(2, 44100, 16, Pattern(400)));
}

// A signal ignored when the tool starts (a background job's QUIT and INT,
// nohup's HUP) stays ignored: the write goes on to its end.
TEST_F(ToolTest, SignalsIgnoredAtStartStayIgnored) {
  WriteLongJob(dir.path());
  Write(dir.path() / "out.wav", "the output before");
  // A signal ignored through trap stays ignored across exec, so the tool starts with QUIT and HUP
  // ignored. The loop waits until the job holds a file with no name, shown as "(deleted)" in
  // /proc, or has ended; then both signals are sent and the job must still exit 0.
  EXPECT_EQ(Shell("trap '' QUIT HUP; {tool} write big.wav short.wav out.wav & job=$!; "
                  "while kill -0 $job 2>/dev/null && ! ls -l /proc/$job/fd 2>/dev/null | grep -q '(deleted)'; do :; done; "
                  "kill -QUIT $job; kill -HUP $job; wait $job"),
            0);
  // The full size shows the write ran to its end and replaced the short old output.
  EXPECT_EQ(fs::file_size(dir.path() / "out.wav"), 44 + kLongJobBytes);
  fs::remove(dir.path() / "big.wav");
}

// Whether process `pid` has a temporary open in `folder`: a file with no
// name there, or one named as a temporary is.
bool HoldsATemporaryIn(pid_t pid, const fs::path& folder) {
  // The links in /proc hold resolved paths, so the folder is resolved as well. The slash at the
  // end keeps a neighbour whose name merely begins the same from matching.
  const std::string prefix = fs::canonical(folder).string() + "/";
  std::error_code error;
  // With an error code, a process that has already ended gives an empty listing and the answer
  // false, not an exception. A descriptor that closes in between gives an empty path, which
  // matches nothing.
  for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
    const std::string file = fs::read_symlink(entry.path(), error).string();
    if (file.starts_with(prefix) && (file.ends_with(" (deleted)") || file.find(".tmp-") != std::string::npos)) {
      return true;
    }
  }
  return false;
}

// A write big enough to be caught under way: a signal then removes the
// temporary and leaves the old output, and the tool ends by that signal.
class ToolSignalTest : public ToolTest, public ::testing::WithParamInterface<int> {};

// Signals the tool once it holds its temporary, then checks that it died by that very signal, that
// out.wav still has its old contents and that no other file is left in the folder.
TEST_P(ToolSignalTest, DuringWriteRemovesTheTemporaryAndKeepsTheOldOutput) {
  const int signalNumber = GetParam();
  WriteLongJob(dir.path());
  const Bytes old = "the output before";
  Write(dir.path() / "out.wav", old);

  // SIGXFSZ comes from the kernel, as a file passes the shell's size limit
  // (100 KiB here); every other signal from the test once the write is under way.
  const bool fromSizeLimit = signalNumber == SIGXFSZ;
  bool caught = false;
  for (int attempt = 0; attempt < 5 && !caught; ++attempt) {
    // The size limit is set in the shell and inherited through exec, so it binds the tool's
    // temporary as soon as that grows past it.
    const std::string command = "cd '" + dir.path().string() + "' && " + (fromSizeLimit ? "ulimit -f 200; " : "") +
                                "ALSA_CONFIG_PATH=no-output.conf exec " + ToolCommand(BuiltFile(CORVANE_TOOL_PATH)) +
                                " write big.wav short.wav out.wav 2>/dev/null";
    const pid_t child = fork();
    if (child == 0) {
      // Ignored signals pass through fork and exec, and the tool leaves alone what was ignored at
      // its start, so this has to come before exec; a signal ignored by the test runner would
      // otherwise never end the tool.
      RestoreDefaultSignals();
      execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    // Wait for the tool to hold its temporary, then signal.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // For the size limit there is nothing to wait for: the kernel sends the signal by itself, so
    // the loop below is passed over and the child is simply waited for.
    bool seen = fromSizeLimit;
    int status = 0;
    bool ended = false;
    while (!seen && !ended && std::chrono::steady_clock::now() < deadline) {
      // The look at /proc comes before the wait in each turn, so a temporary is not searched for
      // under a pid that has been reaped.
      seen = HoldsATemporaryIn(child, dir.path());
      if (!seen) std::this_thread::sleep_for(std::chrono::microseconds(200));
      ended = waitpid(child, &status, WNOHANG) == child;
    }
    if (!ended) {
      if (seen && !fromSizeLimit) kill(child, signalNumber);
      waitpid(child, &status, 0);
    }
    // A run that exited 0, or in which no temporary was seen, has probably replaced out.wav, so
    // the old contents are put back and another attempt made. Any other end counts as caught and
    // must pass the checks below.
    if (!seen || (WIFEXITED(status) && WEXITSTATUS(status) == 0)) {
      Write(dir.path() / "out.wav", old);  // finished before the signal came: try again
      continue;
    }
    caught = true;
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signalNumber) << status;
    EXPECT_EQ(File("out.wav"), old);
    std::set<std::string> names = kInputs;
    // This command sends its messages to /dev/null and records no status, so the two files that
    // kInputs allows for are not here.
    for (const char* made : {"stderr.txt", "status.txt"}) names.erase(made);
    names.insert({"big.wav", "short.wav", "out.wav"});
    ExpectOnly(dir.path(), names);
  }
  fs::remove(dir.path() / "big.wav");
  // On a fast machine all five writes may finish before the signal arrives; that says nothing
  // about the tool, so it is no failure.
  if (!caught) GTEST_SKIP() << "every write finished before the signal";
}

// The abbreviated signal name, such as INT or XFSZ, becomes the test's name.
INSTANTIATE_TEST_SUITE_P(Signals, ToolSignalTest, ::testing::Values(SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGALRM, SIGUSR1,
                                                           SIGUSR2, SIGXFSZ, SIGVTALRM, SIGPROF),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

// The tool started with SECOND on a pipe that the test feeds, in the test's
// folder: the test paces the write, to act while it is under way.
class PacedSecond {
 public:
  // The parent keeps the writing end and the child gets the reading end as standard input. Because
  // of exec, pid() is the tool's own, which the tests need to look it up in /proc.
  PacedSecond(const fs::path& folder, const std::string& arguments) {
    int ends[2];
    EXPECT_EQ(pipe2(ends, O_CLOEXEC), 0);  // no other child of the test holds it open
    const std::string line = "cd '" + folder.string() + "' && ALSA_CONFIG_PATH=no-output.conf exec " +
                             ToolCommand(BuiltFile(CORVANE_TOOL_PATH)) + " " + arguments + " 2>stderr.txt";
    child_ = fork();
    if (child_ == 0) {
      // The copy on descriptor 0 does not carry the close-on-exec flag, so it alone reaches the
      // tool. The writing end must not, or the tool would hold its own input open and never see
      // its end.
      dup2(ends[0], 0);
      close(ends[0]);
      close(ends[1]);
      RestoreDefaultSignals();
      execl("/bin/sh", "sh", "-c", line.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(ends[0]);
    into_ = ends[1];
  }
  ~PacedSecond() {
    // Closing the pipe first lets a tool still waiting for SECOND see the end of its input and
    // exit; waiting before that could hang for ever.
    if (into_ >= 0) close(into_);
    if (child_ > 0) waitpid(child_, nullptr, 0);
  }

  pid_t pid() const { return child_; }
  // Expects one write to take all the bytes. It blocks when the pipe is full, so large pieces need
  // a tool that is reading.
  void Send(const Bytes& bytes) { EXPECT_EQ(write(into_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size())); }
  // Sends the rest and waits for the tool: its exit status, or -1.
  int Finish(const Bytes& rest) {
    // Closing after the last bytes is what tells the tool that SECOND is complete. Both members
    // are then set to -1, so the destructor neither closes nor waits a second time, and Send must
    // not be called after this.
    Send(rest);
    close(into_);
    into_ = -1;
    int status = 0;
    waitpid(child_, &status, 0);
    child_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t child_ = -1;
  int into_ = -1;
};

// A file to be cut in place is cut only once SECOND is read: while SECOND
// stalls on its FIFO, an ending signal ends the tool at once, and the file
// is as it was.
TEST_F(ToolAsAnotherUserTest, ASignalWhileSecondStallsLeavesAFileToBeCutInPlaceAsItWas) {
  std::string tool = ToolCommand(BuiltFile(CORVANE_TOOL_PATH));
  if (geteuid() == 0) {
    if (!HaveTool("setpriv")) GTEST_SKIP() << "setpriv is not installed";
    // Root writes anywhere: the folder's refusal shows only to another user.
    tool = "setpriv --reuid=nobody --regid=nogroup --clear-groups " + ToolCommand(ToolForAnotherUser());
  }
  fs::create_directory(dir.path() / "locked");
  const fs::path out = dir.path() / "locked" / "out.wav";
  Write(out, kOld);
  // The file may be written by anyone but its folder takes no new file, so the tool can only write
  // in place, where an early cut could not be undone.
  fs::permissions(out, fs::perms::all & ~fs::perms::owner_exec & ~fs::perms::group_exec & ~fs::perms::others_exec);
  fs::permissions(dir.path() / "locked", fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                             fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
  const fs::path fifo = dir.path() / "second.fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
  // mkfifo's mode is reduced by the umask, so it is set again: the other user must be able to open
  // the FIFO.
  ASSERT_EQ(chmod(fifo.c_str(), 0666), 0);
  const std::string line = "cd '" + dir.path().string() + "' && ALSA_CONFIG_PATH=no-output.conf exec " + tool +
                           " write a.wav second.fifo locked/out.wav 2>stderr.txt";
  const pid_t child = fork();
  if (child == 0) {
    RestoreDefaultSignals();
    execl("/bin/sh", "sh", "-c", line.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  // Opening a FIFO for writing blocks until a reader opens it, so on return the tool has got as
  // far as SECOND.
  const int into = open(fifo.c_str(), O_WRONLY);  // once the tool opens SECOND
  ASSERT_GE(into, 0);
  const Bytes second = File("b.wav");
  // 100 bytes are the 44-byte header and 56 of b.wav's 300 bytes of samples: enough to be taken
  // for a WAVE file, too little to be complete. Keeping the descriptor open makes the tool wait
  // for more.
  ASSERT_EQ(write(into, second.data(), 100), 100);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the tool waits for the rest of SECOND
  kill(child, SIGTERM);
  int status = 0;
  bool ended = false;
  for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
       !ended && std::chrono::steady_clock::now() < until;) {
    ended = waitpid(child, &status, WNOHANG) == child;
    if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(ended) << "the signal was held while SECOND stalled";
  // If the signal did not end it, the rest of SECOND is sent and the FIFO closed so that the tool
  // can finish and be reaped; the test has already failed by then.
  if (!ended) {
    EXPECT_EQ(write(into, second.data() + 100, second.size() - 100), static_cast<ssize_t>(second.size() - 100));
    close(into);
    waitpid(child, &status, 0);
  } else {
    close(into);
  }
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status << ": " << File("stderr.txt");
  // The old contents show that nothing was cut while SECOND was still incomplete.
  EXPECT_EQ(ReadAll(out), kOld);
  fs::permissions(dir.path() / "locked", fs::perms::owner_all);  // so the folder can be removed
}

// Anyone who may write the output's folder may swap what they find there
// for a link while root writes the mix: nothing is done by name to a
// temporary, so the file the link leads to keeps its owner, its mode and
// its secret, into a file replaced and into a FIFO alike.
class ToolSwapTest : public ToolAsAnotherUserTest, public ::testing::WithParamInterface<bool> {};

// Holds the tool in the middle of its write, turns each new name in the output's folder into a
// link to a private file of root's, and then lets the write finish. The mix must be right and the
// private file unchanged.
TEST_P(ToolSwapTest, ANameSwappedForALinkDuringTheWriteHarmsNothing) {
  if (geteuid() != 0) GTEST_SKIP() << "only root writes into another user's folder";
  const bool fifo = GetParam();
  ASSERT_EQ(Shell("{tool} write a.wav b.wav mix.wav"), 0);
  const Bytes mix = File("mix.wav");
  const fs::path shared = dir.path() / "shared";
  const fs::path out = shared / "out.wav";
  fs::create_directory(shared);
  const fs::path victim = dir.path() / "victim.txt";
  Write(victim, "root's own\n");
  // Mode 0600 and root's ownership are what a change of owner or mode made by name, through the
  // link, would alter.
  ASSERT_EQ(chmod(victim.c_str(), 0600), 0);
  if (fifo) {
    ASSERT_EQ(mkfifo(out.c_str(), 0666), 0);
  } else {
    Write(out, kOld);
    ASSERT_EQ(chmod(out.c_str(), 0644), 0);
  }
  // The output and its folder belong to another user, as the tool, running as root, would normally
  // carry an old file's owner over to the new one.
  ASSERT_EQ(chown(out.c_str(), 65534, 65534), 0);
  ASSERT_EQ(chown(shared.c_str(), 65534, 65534), 0);
  std::thread reader;
  // A FIFO needs a reader before the tool's open for writing can go through, so one runs in a
  // thread beside the test.
  if (fifo) reader = std::thread([&] { Shell("cat shared/out.wav >got.wav"); });
  {
    const Bytes second = File("b.wav");
    PacedSecond tool(dir.path(), "write a.wav - shared/out.wav");
    // Only SECOND's header is sent, so the tool knows the format but waits for samples, and stays
    // under way during the second of swapping.
    tool.Send(second.substr(0, 44));
    // For a second, whatever new name stands in the folder becomes a link to the victim.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    std::set<std::string> swapped;
    while (std::chrono::steady_clock::now() < until) {
      std::error_code error;
      for (const auto& entry : fs::directory_iterator(shared, error)) {
        const std::string name = entry.path().filename().string();
        // Each name is swapped once. Without the set, the loop would take its own links for new
        // names and go on replacing them.
        if (name == "out.wav" || swapped.contains(name)) continue;
        fs::remove(entry.path(), error);
        fs::create_symlink(victim, entry.path(), error);
        swapped.insert(name);
      }
    }
    // The rest of SECOND lets the write complete; it must succeed in spite of the swapped names.
    EXPECT_EQ(tool.Finish(second.substr(44)), 0) << File("stderr.txt");
  }
  if (reader.joinable()) reader.join();
  struct stat after {};
  ASSERT_EQ(stat(victim.c_str(), &after), 0);
  // Had the tool changed owner or mode through a swapped name, the link would have carried the
  // change to this file.
  EXPECT_EQ(after.st_uid, 0u);
  EXPECT_EQ(after.st_mode & 07777, 0600u);
  EXPECT_EQ(ReadAll(victim), "root's own\n");
  if (fifo) {
    EXPECT_EQ(File("got.wav"), mix);
  } else {
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(out)));
    EXPECT_EQ(ReadAll(out), mix);
    // The replaced output keeps its former owner, although root wrote it.
    EXPECT_EQ(OwnerOf(out), 65534u);
  }
}

INSTANTIATE_TEST_SUITE_P(Outputs, ToolSwapTest, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "Fifo" : "RegularFile"); });

// A new file in a folder with a default ACL gets what the shell's `>` gives
// it there, whatever the umask: the kernel applies the ACL, not the umask.
TEST_F(ToolTest, ANewFileTakesTheFoldersDefaultAclAsTheShellsOwnDoes) {
  if (!HaveTool("setfacl") || !HaveTool("getfacl")) GTEST_SKIP() << "setfacl is not installed";
  fs::create_directory(dir.path() / "shared");
  // The -d option sets a default ACL, which new files in the folder inherit. A failure means the
  // file system has no ACLs, and there is then nothing to compare.
  if (Shell("setfacl -d -m u::rw,g::rw,o::r,u:nobody:rw shared 2>/dev/null") != 0) {
    GTEST_SKIP() << "no ACLs on this file system";
  }
  // Under 077 a file made without an ACL would lose all rights for group and others, so the two
  // masks together show that the umask plays no part.
  for (const std::string mask : {"022", "077"}) {
    SCOPED_TRACE(mask);
    ASSERT_EQ(Shell("umask " + mask + "; {tool} write a.wav b.wav shared/out.wav && : >shared/shell.wav"), 0);
    // The -c option leaves out the heading with the file's name, so the two listings can be
    // compared as text.
    ASSERT_EQ(Shell("getfacl -c shared/out.wav >out.acl && getfacl -c shared/shell.wav >shell.acl"), 0);
    EXPECT_EQ(File("out.acl"), File("shell.acl"));
    // Matching the shell's file is not enough on its own: the mask must also let the group's and
    // the named user's write permission take effect.
    EXPECT_NE(File("out.acl").find("mask::rw-"), std::string::npos) << File("out.acl");
    // Both go before the next turn, since a file that already exists would keep its permissions
    // and not show what a new one gets.
    fs::remove(dir.path() / "shared" / "out.wav");
    fs::remove(dir.path() / "shared" / "shell.wav");
  }
}

// The position of the descriptor through which `pid` reads `file`, if any.
std::optional<long long> ReadPosition(pid_t pid, const fs::path& file) {
  const fs::path folder = "/proc/" + std::to_string(pid);
  // The links under fd hold resolved paths, so the name to look for is resolved too.
  const fs::path wanted = fs::canonical(file);
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder / "fd", error)) {
    if (fs::read_symlink(entry.path(), error) != wanted) continue;
    // fdinfo has an entry of the same number for each descriptor, and its first line is "pos:" and
    // the offset. Reading it shows how far the process has come without disturbing it.
    std::ifstream info(folder / "fdinfo" / entry.path().filename());
    std::string field;
    long long position = 0;
    if (info >> field >> position && field == "pos:") return position;
  }
  return std::nullopt;
}

// A FIRST that changes between the streamed write's two passes (it shrinks,
// or is written over with a file of another format) is refused, in words
// that name it: never blamed on the output, never mixed under a header
// that is not its own.
struct FirstChange {
  const char* name;
  // Called while the tool has the file open and has read part of it, so it must alter that same
  // file and not put another in its place.
  void (*change)(const fs::path& first);
};
void PrintTo(const FirstChange& c, std::ostream* os) { *os << c.name; }
class ToolFirstChangedTest : public ToolTest, public ::testing::WithParamInterface<FirstChange> {};

// 6 MiB, more than the 4 MiB that the test below waits for, so part of FIRST is still unread when
// it is changed.
constexpr std::size_t kLongerThanAWindow = 6 << 20;

TEST_P(ToolFirstChangedTest, IsRefusedInWordsThatNameIt) {
  const fs::path first = dir.Write("first.wav", CanonicalWave(2, 44100, 16, Pattern(kLongerThanAWindow, 9)));
  const Bytes second = CanonicalWave(2, 44100, 16, Pattern(2000, 10));
  PacedSecond tool(dir.path(), "write first.wav - out.wav");
  // 1044 bytes are the 44-byte header and half of the 2000 bytes of samples. The tool can begin
  // the mix but then has to wait, which gives a steady moment for the change.
  tool.Send(second.substr(0, 1044));
  // The mix waits for SECOND once FIRST's first window is read: FIRST changes then.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // A position of 4 MiB or more means the first window has been read. The default of 0 covers the
  // time before the tool opens FIRST, and the deadline keeps a tool that fails early from holding
  // the test.
  while (ReadPosition(tool.pid(), first).value_or(0) < (4 << 20) && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_GE(ReadPosition(tool.pid(), first).value_or(0), 4 << 20) << "the mix never came to its second window";
  GetParam().change(first);
  // Sending the rest frees the tool to go on, and only then can it meet the changed file. It must
  // exit 1 and leave no output, not even a partial one.
  EXPECT_EQ(tool.Finish(second.substr(1044)), 1);
  EXPECT_EQ(File("stderr.txt"), "corvane: cannot read first.wav: it changed while it was read\n");
  EXPECT_FALSE(Exists("out.wav"));
}

// Shrinking leaves 5 MiB of the 6, a cut past the window already read, so it shows only further
// on. The other change keeps the length, so the size alone does not give it away.
INSTANTIATE_TEST_SUITE_P(
    Changes, ToolFirstChangedTest,
    ::testing::Values(FirstChange{"Shrinks", [](const fs::path& first) { fs::resize_file(first, 44 + (5 << 20)); }},
                      FirstChange{"WrittenOverWithAnotherFormat",
                                  [](const fs::path& first) {
                                    // Mono 8-bit now, of the same length, in the same file.
                                    const Bytes other = CanonicalWave(1, 22050, 8, Pattern(kLongerThanAWindow, 11));
                                    // Opened without truncation, so the file keeps its inode and
                                    // its length never drops while the new bytes go in; the tool's
                                    // open descriptor sees them.
                                    const int into = open(first.c_str(), O_WRONLY);
                                    ASSERT_EQ(write(into, other.data(), other.size()), static_cast<ssize_t>(other.size()));
                                    close(into);
                                  }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace corvane::test
