// The reporting entry points as a host meets them: UTF-8 names, the tool's
// status and the tool's words in the host's buffer, OUTPUT left alone when
// FIRST gives no sound, and many threads at once.
#include <gtest/gtest.h>

#include <array>
#include <thread>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#endif

#include "corvane.h"
#include "module_library.h"
#include "platform/audio_output.h"
#include "test_files.h"
#ifndef _WIN32
#include "tool_run.h"
#endif

namespace corvane::test {
namespace {

namespace fs = std::filesystem;

using WriteReportFunction = decltype(&CorvaneWriteReport);
using PlayReportFunction = decltype(&CorvanePlayReport);
using CheckSoundFunction = decltype(&CorvaneCheckSound);

// What one call gave back. The message is held as a string, so it outlives the character buffer it
// was read from.
struct Told {
  int status;
  std::string message;
};

// Reaches the exports through pointers looked up in the loaded module, with types taken from the
// header's declarations. The pointers are shared by the whole suite, while each test gets its own
// folder.
class ReportExportsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    SilenceSoundOutput();
    // Static because the pointers taken from it are used long after this function returns. The
    // parameterized suite derived from this fixture runs this setup as well and meets the same
    // library object.
    static ModuleLibrary library(CORVANE_MODULE_PATH);
    ASSERT_TRUE(library.loaded()) << library.error();
    writeReport = library.Function<WriteReportFunction>("CorvaneWriteReport");
    playReport = library.Function<PlayReportFunction>("CorvanePlayReport");
    checkSound = library.Function<CheckSoundFunction>("CorvaneCheckSound");
    ASSERT_NE(writeReport, nullptr);
    ASSERT_NE(playReport, nullptr);
    ASSERT_NE(checkSound, nullptr);
  }

  // The UTF-8 name of `name` in the test's folder, as a host passes it.
  std::string Name(const std::string& name) const {
    // A u8string holds char8_t, which does not convert to std::string, so the bytes are copied one
    // by one. On Linux they pass through unchanged, which lets a test also name files whose names
    // are not UTF-8.
    const std::u8string text = (dir.path() / fs::u8path(name)).u8string();
    return std::string(text.begin(), text.end());
  }

  // Relies on the call leaving a NUL-terminated message even on success, since the buffer is not
  // initialized here. It touches no shared state beyond reading the pointer, so several threads
  // may use it at once.
  static Told Write(const std::string& first, const std::string& second, const std::string& output) {
    char message[4096];
    const int status = writeReport(first.c_str(), second.c_str(), output.c_str(), message, sizeof message);
    return {status, message};
  }

  static inline WriteReportFunction writeReport = nullptr;
  static inline PlayReportFunction playReport = nullptr;
  static inline CheckSoundFunction checkSound = nullptr;
  TempDir dir;
};

// The mask turns a negative sample into its 16-bit pattern: 0xFFFF & -30000 is 35536, which reads
// back as -30000.
const Bytes kLoud = Le16(10000) + Le16(0xFFFF & -30000) + Le16(16383) + Le16(100);
const Bytes kOther = Le16(10000) + Le16(0) + Le16(16384) + Le16(0x8000);
// Samples add without scaling: 10000 + 10000 gives 20000, -30000 + 0 stays as it is, and 16383 +
// 16384 gives 32767, the largest 16-bit value.
const Bytes kMixed = Le16(20000) + Le16(0xFFFF & -30000) + Le16(32767) + Le16(0x8000);
// Already in canonical form, so a run that writes FIRST unmixed must reproduce this file byte for
// byte. It is built from kLoud and used by kCases, so the three must keep this order for their
// initialization.
const Bytes kFirst = CanonicalWave(1, 44100, 16, kLoud);
// Not a WAVE file, so it cannot be mistaken for anything a call wrote.
const Bytes kOld = "the old output";

struct Case {
  const char* name;
  Bytes first;  // empty: the file does not exist
  // As with first, empty means that the file is not created.
  Bytes second;
  const char* output;  // its name in the folder
  int status;
  // What the message says, with <F>, <S> and <O> standing for the three names.
  std::string message;
  // Empty means that no old file is planted and none is read back, for an OUTPUT whose folder does
  // not exist.
  Bytes written;  // OUTPUT afterwards; kOld when it was left alone
};
// Found by GoogleTest through the type's namespace; without it a failing case would be printed as
// raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Turns a table message into the exact text expected for this run's folder. For a FIRST of
// /t/first.wav, "<f>-pcm.wav" becomes "/t/first-pcm.wav".
std::string Spelled(std::string text, const std::string& first, const std::string& second,
                    const std::string& output) {
  // <f> and <s>: the names without their .wav, as the copies that the way out names are made of them.
  const auto stem = [](const std::string& name) { return name.substr(0, name.size() - 4); };
  for (const auto& [mark, name] : {std::pair{"<F>", first}, std::pair{"<S>", second}, std::pair{"<O>", output},
                                   std::pair{"<f>", stem(first)}, std::pair{"<s>", stem(second)}}) {
    // Every mark is three characters long, hence the 3. The search starts over after each
    // replacement until no mark is left, so a name must never contain a mark itself.
    for (std::size_t at; (at = text.find(mark)) != std::string::npos;) text.replace(at, 3, name);
  }
  return text;
}

const Case kCases[] = {
    {"Mixed", kFirst, CanonicalWave(1, 44100, 16, kOther), "out.wav", CORVANE_MIXED, "",
     CanonicalWave(1, 44100, 16, kMixed)},
    {"SecondMissing", kFirst, "", "out.wav", CORVANE_UNMIXED,
     "cannot open <S>: No such file or directory; <F> is written unmixed", kFirst},
    {"FormatsDiffer", kFirst, CanonicalWave(2, 44100, 16, kOther), "out.wav", CORVANE_UNMIXED,
     "<S> is 44100 Hz stereo 16-bit, <F> is 44100 Hz mono 16-bit; --convert brings it to <F>'s format for the mix, "
     "or sox <S> -r 44100 -c 1 -b 16 <s>-mono.wav writes a copy in that format; <F> is written unmixed",
     kFirst},
    {"SecondNotWave", kFirst, Pattern(100), "out.wav", CORVANE_UNMIXED,
     "<S> is not a PCM WAVE file: not a RIFF WAVE file; <F> is written unmixed", kFirst},
    {"WidthNotMixed", CanonicalWave(1, 8000, 24, Pattern(6)), CanonicalWave(1, 8000, 24, Pattern(6)), "out.wav",
     CORVANE_UNMIXED,
     "24-bit samples are not mixed, but --convert decodes them; sox <F> -b 16 <f>-16bit.wav and sox <S> -b 16 "
     "<s>-16bit.wav write 16-bit copies that "
     "are; <F> is written unmixed",
     CanonicalWave(1, 8000, 24, Pattern(6))},
    {"FirstMissingKeepsOutput", "", CanonicalWave(1, 44100, 16, kOther), "out.wav", CORVANE_FAILED,
     "cannot open <F>: No such file or directory", kOld},
    {"FirstNotPcmKeepsOutput", Riff(Chunk("fmt ", FormatBody(1, 44100, 32, 3)) + Chunk("data", Pattern(16))),
     kFirst, "out.wav", CORVANE_FAILED,
     "<F> is not a PCM WAVE file: format tag 3 is floating-point, not PCM; sox <F> -b 16 <f>-16bit.wav writes a plain "
     "PCM copy, or --convert decodes it for the mix",
     kOld},
    {"OutputFolderMissing", kFirst, kFirst, "none/out.wav", CORVANE_FAILED,
     "cannot write <O>: No such file or directory", ""},
};

// Runs the table against the words written in it and, outside Windows, a second time against the
// command-line tool itself.
class ReportedWriteTest : public ReportExportsTest, public ::testing::WithParamInterface<Case> {};

TEST_P(ReportedWriteTest, GivesTheToolsStatusAndWords) {
  const Case& c = GetParam();
  if (!c.first.empty()) dir.Write("first.wav", c.first);
  if (!c.second.empty()) dir.Write("second.wav", c.second);
  // An old OUTPUT is there beforehand, so a successful case proves that it is replaced and a
  // failed one that it is kept.
  if (!c.written.empty()) dir.Write("out.wav", kOld);
  const std::string first = Name("first.wav"), second = Name("second.wav"), output = Name(c.output);
  const Told told = Write(first, second, output);
  EXPECT_EQ(told.status, c.status);
  EXPECT_EQ(told.message, Spelled(c.message, first, second, output));
  if (!c.written.empty()) {
    EXPECT_EQ(ReadAll(dir.path() / "out.wav"), c.written);
  }
}

// The case's name becomes the end of the test's name, so names must be unique and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, ReportedWriteTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ReportExportsTest, NamesThatNameNoFileFailWithTheToolsWords) {
  dir.Write("first.wav", kFirst);
  const std::string first = Name("first.wav");
  char message[256];
  // An empty SECOND fails the whole call, unlike a SECOND that is named but missing, which still
  // lets FIRST be written.
  EXPECT_EQ(writeReport(first.c_str(), "", Name("out.wav").c_str(), message, sizeof message), CORVANE_FAILED);
  EXPECT_STREQ(message, "an empty name is not a file");
  // A null name is answered with the same words as an empty one.
  EXPECT_EQ(writeReport(first.c_str(), first.c_str(), nullptr, message, sizeof message), CORVANE_FAILED);
  EXPECT_STREQ(message, "an empty name is not a file");
  EXPECT_FALSE(fs::exists(dir.path() / "out.wav"));
  EXPECT_EQ(playReport(nullptr, first.c_str(), message, sizeof message), CORVANE_FAILED);
  EXPECT_EQ(checkSound(nullptr, message, sizeof message), CORVANE_FAILED);
  // No buffer takes no message, and the call still runs.
  EXPECT_EQ(writeReport(first.c_str(), first.c_str(), Name("out.wav").c_str(), nullptr, 0), CORVANE_MIXED);
  // The canonical header is 44 bytes and kLoud holds four 16-bit samples, so the file has 52.
  EXPECT_EQ(ReadAll(dir.path() / "out.wav").size(), 44 + kLoud.size());
}

// Every length of buffer gets the message's longest start that fits with
// its NUL and ends between characters; nothing is written past the buffer.
TEST_F(ReportExportsTest, AShortBufferGetsTheMessageCutBetweenCharacters) {
  dir.Write("first.wav", kFirst);
  const std::string first = Name("first.wav");
  const std::string second = Name("bruit-caf\xC3\xA9-\xE9\x9F\xB3-\xF0\x9F\x8E\xB5.wav");  // é, 音, 🎵: 2, 3, 4 bytes
  const std::string full = Write(first, second, Name("out.wav")).message;
  ASSERT_NE(full.find("\xF0\x9F\x8E\xB5"), std::string::npos) << full;
  for (std::size_t size = 0; size <= full.size() + 1; ++size) {
    std::string buffer(size + 8, '#');
    EXPECT_EQ(writeReport(first.c_str(), second.c_str(), Name("out.wav").c_str(), buffer.data(), size),
              CORVANE_UNMIXED);
    EXPECT_EQ(buffer.substr(size), std::string(8, '#')) << size;
    if (size == 0) continue;
    const std::size_t length = buffer.find('\0');
    ASSERT_LT(length, size) << size;
    EXPECT_EQ(buffer.substr(0, length), full.substr(0, length)) << size;
    const std::size_t fits = std::min(full.size(), size - 1);
    EXPECT_LE(fits - length, 3u) << size;  // at most the three first bytes of a four-byte character
    if (length < full.size()) {
      EXPECT_NE(static_cast<unsigned char>(full[length]) & 0xC0, 0x80) << "cut inside a character at " << size;
    }
    if (fits == full.size()) {
      EXPECT_EQ(length, full.size());
    }
  }
}

#ifndef _WIN32
constexpr std::array kHostSignals{SIGINT, SIGTERM, SIGPIPE, SIGHUP};
std::array<void (*)(int), kHostSignals.size()> HostHandlers() {
  std::array<void (*)(int), kHostSignals.size()> handlers{};
  for (std::size_t i = 0; i < kHostSignals.size(); ++i) {
    struct sigaction action {};
    sigaction(kHostSignals[i], nullptr, &action);
    handlers[i] = action.sa_handler;
  }
  return handlers;
}
// As the program started, before any call: a shell's background job, and
// a runner's, starts with SIGINT ignored.
const auto kHostHandlersAtStart = HostHandlers();

// The process's streams and signals are the host's: calls that fail in every
// way print nothing on stdout or stderr and leave the signals' handling as
// it was.
TEST_F(ReportExportsTest, WriteNothingOnTheStreamsAndInstallNoSignalHandler) {
  dir.Write("first.wav", kFirst);
  const auto captured = dir.path() / "streams.txt";
  std::fflush(nullptr);
  const int saved[2] = {dup(1), dup(2)};
  const int into = open(captured.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(into, 0);
  dup2(into, 1);
  dup2(into, 2);
  char message[256];
  const std::string first = Name("first.wav"), missing = Name("missing.wav");
  writeReport(first.c_str(), missing.c_str(), Name("none/out.wav").c_str(), message, sizeof message);
  writeReport(missing.c_str(), first.c_str(), Name("out.wav").c_str(), message, sizeof message);
  playReport(first.c_str(), first.c_str(), message, sizeof message);
  checkSound(missing.c_str(), message, sizeof message);
  std::fflush(nullptr);
  dup2(saved[0], 1);
  dup2(saved[1], 2);
  close(into);
  close(saved[0]);
  close(saved[1]);
  EXPECT_EQ(ReadAll(captured), "");
  EXPECT_EQ(HostHandlers(), kHostHandlersAtStart);
}

// On Linux a name is bytes: names that are not UTF-8 are read and written,
// and shown in messages as the tool shows them.
TEST_F(ReportExportsTest, NamesThatAreNotUtf8AreFilesToo) {
  // 0xE9 opens a three-byte sequence in UTF-8, but a dot follows it, so the name is not valid
  // UTF-8. The 0xFF used for OUTPUT never occurs in UTF-8 at all.
  dir.Write("caf\xE9.wav", kFirst);
  dir.Write("other.wav", CanonicalWave(1, 44100, 16, kOther));
  const Told mixed = Write(Name("caf\xE9.wav"), Name("other.wav"), Name("out\xFF.wav"));
  EXPECT_EQ(mixed.status, CORVANE_MIXED) << mixed.message;
  EXPECT_EQ(ReadAll(dir.path() / "out\xFF.wav"), CanonicalWave(1, 44100, 16, kMixed));
  const Told missing = Write(Name("caf\xE9.wav"), Name("n\xE9.wav"), Name("out\xFF.wav"));
  EXPECT_EQ(missing.status, CORVANE_UNMIXED);
  // The doubled backslash is deliberate: the message spells the byte as the four characters \xE9,
  // while the file's name holds the single byte.
  EXPECT_EQ(missing.message, "cannot open " + Name("n\\xE9.wav") + ": No such file or directory; " +
                                 Name("caf\\xE9.wav") + " is written unmixed");
}
#else
TEST_F(ReportExportsTest, NamesThatAreNotUtf8NameNoFile) {
  dir.Write("first.wav", kFirst);
  // Both inputs are good, so only OUTPUT's name, which ends in an unfinished UTF-8 sequence, can
  // make the call fail.
  const Told told = Write(Name("first.wav"), Name("first.wav"), Name("out.wav") + "\xE9");
  EXPECT_EQ(told.status, CORVANE_FAILED);
  EXPECT_NE(told.message.find(": not a name this system can pass on"), std::string::npos) << told.message;
}
#endif

TEST_F(ReportExportsTest, CheckSoundSaysWhetherAFileLoads) {
  dir.Write("good.wav", kFirst);
  dir.Write("float.wav", Riff(Chunk("fmt ", FormatBody(1, 44100, 32, 3)) + Chunk("data", Pattern(16))));
  char message[1024];
  EXPECT_EQ(checkSound(Name("good.wav").c_str(), message, sizeof message), CORVANE_MIXED);
  EXPECT_STREQ(message, "");
  EXPECT_EQ(checkSound(Name("nosie.wav").c_str(), message, sizeof message), CORVANE_FAILED);
  EXPECT_EQ(std::string(message), "cannot open " + Name("nosie.wav") + ": No such file or directory");
  EXPECT_EQ(checkSound(Name("float.wav").c_str(), message, sizeof message), CORVANE_FAILED);
  EXPECT_EQ(std::string(message),
            Name("float.wav") + " is not a PCM WAVE file: format tag 3 is floating-point, not PCM; sox " +
                Name("float.wav") + " -b 16 " + Name("float-16bit.wav") + " writes a plain PCM copy");
}

#ifndef _WIN32  // Wine's own audio output stands behind the module there
TEST_F(ReportExportsTest, PlayWithoutAnOutputFailsWithTheToolsWords) {
  dir.Write("first.wav", kFirst);
  char message[1024];
  EXPECT_EQ(playReport(Name("first.wav").c_str(), Name("first.wav").c_str(), message, sizeof message),
            CORVANE_FAILED);
  // The tool's words: which output was tried, and how to pick another.
  EXPECT_EQ(std::string(message), std::string("no audio output device\n") + platform::AudioOutputAdvice());
  EXPECT_EQ(playReport(Name("none.wav").c_str(), Name("first.wav").c_str(), message, sizeof message),
            CORVANE_FAILED);
  EXPECT_EQ(std::string(message), "cannot open " + Name("none.wav") + ": No such file or directory");
}
#endif

// Threads at once, each with its own format and its own problems: every
// call gets its own mix, status and words.
TEST_F(ReportExportsTest, ManyThreadsEachGetTheirOwnResult) {
  constexpr int kThreads = 8;
  // Each thread counts its failed rounds in its own element, so no lock is needed; the counts are
  // read only after the joins.
  std::vector<int> mismatches(kThreads, 0);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    const std::string index = std::to_string(i);
    const Bytes data = Pattern(2000 + 2 * i, i);
    const Bytes first = CanonicalWave(1 + i % 2, 8000 + 1000 * i, 16, data);
    dir.Write("first" + index + ".wav", first);
    // Even threads get a silent SECOND, so their mix equals FIRST, and its greater length must not
    // lengthen the output. Odd threads get none and expect FIRST unmixed. Thread 2 thus mixes at
    // 10000 Hz mono, while thread 3 writes 11000 Hz stereo unmixed.
    if (i % 2 == 0) dir.Write("second" + index + ".wav", CanonicalWave(1, 8000 + 1000 * i, 16, Bytes(4000, '\0')));
    // i, index and first are captured by value because they end with the loop's pass, while the
    // thread may run on. What is captured by reference lives until after the joins.
    threads.emplace_back([&, i, index, first] {
      const std::string firstName = Name("first" + index + ".wav"), secondName = Name("second" + index + ".wav");
      const int expectedStatus = i % 2 == 0 ? CORVANE_MIXED : CORVANE_UNMIXED;
      const std::string expectedMessage =
          i % 2 == 0 ? "" : "cannot open " + secondName + ": No such file or directory; " + firstName +
                                " is written unmixed";
      for (int round = 0; round < 20; ++round) {
        const Told told = Write(firstName, secondName, Name("out" + index + ".wav"));
        if (told.status != expectedStatus || told.message != expectedMessage ||
            ReadAll(dir.path() / ("out" + index + ".wav")) != first) {
          ++mismatches[i];
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(mismatches, std::vector<int>(kThreads, 0));
}

#ifndef _WIN32
// Word for word what `corvane write` says (less its name) and exits with,
// and the same bytes, for each case of the table.
TEST_P(ReportedWriteTest, SaysWhatTheToolSays) {
  const Case& c = GetParam();
  if (!c.first.empty()) dir.Write("first.wav", c.first);
  if (!c.second.empty()) dir.Write("second.wav", c.second);
  if (!c.written.empty()) dir.Write("out.wav", kOld);
  if (!c.written.empty()) dir.Write("tool.wav", kOld);
  // The tool writes beside the module's output so that the two files can be compared. A case whose
  // folder is missing keeps its own name, as neither run can leave a file there.
  const std::string toolOutput = std::string(c.output) == "out.wav" ? "tool.wav" : c.output;
  const Outcome tool = RunTool(dir.path(), "write first.wav second.wav " + toolOutput);
  // Names as the tool was given them, relative to the folder.
  const fs::path here = fs::current_path();
  // The current folder belongs to the whole process, so it is changed just for this one call and
  // put back before any check can end the test.
  fs::current_path(dir.path());
  const Told module = Write("first.wav", "second.wav", c.output);
  fs::current_path(here);
  EXPECT_EQ(module.status, tool.status);
  std::string toolWords;
  // Strips the nine characters of "corvane: " from each line and joins the rest with newlines. The
  // walk relies on every line of the tool's output ending in a newline.
  for (std::size_t start = 0; start < tool.err.size();) {
    const std::size_t end = tool.err.find('\n', start);
    const std::string line = tool.err.substr(start, end - start);
    ASSERT_EQ(line.rfind("corvane: ", 0), 0u) << line;
    toolWords += (toolWords.empty() ? "" : "\n") + line.substr(9);
    start = end + 1;
  }
  std::string expected = toolWords;
  // The tool was given tool.wav where the module was given out.wav, so a mention of it is renamed
  // before the texts are compared.
  if (toolOutput != c.output) {
    const std::size_t at = expected.find(toolOutput);
    if (at != std::string::npos) expected.replace(at, toolOutput.size(), c.output);
  }
  EXPECT_EQ(module.message, expected);
  if (!c.written.empty()) {
    EXPECT_EQ(ReadAll(dir.path() / "out.wav"), ReadAll(dir.path() / "tool.wav"));
  }
}
#endif

}  // namespace
}  // namespace corvane::test
