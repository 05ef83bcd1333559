// `corvane batch` through the real tool: every pair as `corvane write` makes
// it, the list checked whole before any work, shards, --update, a signal in
// the middle, and the progress line on a real pseudo-terminal.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include "child_signals.h"
#include "test_files.h"
#include "tool_run.h"

namespace corvane::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::vector<std::string> Lines(const Bytes& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

// The names in `folder`, sorted.
std::vector<std::string> Names(const fs::path& folder) {
  std::vector<std::string> names;
  if (!fs::exists(folder)) return names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class BatchTest : public ::testing::Test {
 protected:
  BatchTest() {
    dir.Write("a.wav", CanonicalWave(2, 44100, 16, Pattern(4000, 1)));
    dir.Write("b.wav", CanonicalWave(2, 44100, 16, Pattern(3000, 2)));
    dir.Write("bed.wav", CanonicalWave(2, 44100, 16, Pattern(8000, 3)));
    dir.Write("mono.wav", CanonicalWave(1, 22050, 16, Pattern(2000, 4)));
    dir.Write("low.wav", CanonicalWave(2, 44100, 8, Pattern(2000, 5)));
    dir.Write("deep.wav", CanonicalWave(2, 44100, 24, Pattern(2400, 6)));
    dir.Write("text.wav", "only words\n");
    dir.Write("caf\xe9.wav", CanonicalWave(2, 44100, 16, Pattern(3500, 7)));  // a name that is not UTF-8
    fs::create_directory(dir.path() / "out");
  }

  Outcome Run(const std::string& arguments, const std::string& prefix = "") {
    return RunTool(dir.path(), arguments, prefix);
  }
  Bytes File(const std::string& name) const { return ReadAll(dir.path() / name); }
  bool Exists(const std::string& name) const { return fs::exists(dir.path() / name); }

  TempDir dir;
};

struct Pairing {
  std::string first, second;
};

struct ListCase {
  const char* name;
  std::vector<Pairing> pairs;
  std::string summary;
  int status;
};

void PrintTo(const ListCase& test, std::ostream* out) { *out << test.name; }

class BatchListTest : public BatchTest, public ::testing::WithParamInterface<ListCase> {};

// Each pair's output and messages are compared with `corvane write` of the
// same pair: the bytes, whether anything was written, and each line of
// stderr with the pair's line number before it.
TEST_P(BatchListTest, EachPairAsWriteMakesIt) {
  const ListCase& test = GetParam();
  std::string list = "# FIRST\tSECOND\tOUTPUT\n\n";  // the pairs start on line 3
  for (std::size_t i = 0; i < test.pairs.size(); ++i) {
    list += test.pairs[i].first + "\t" + test.pairs[i].second + "\tout/" + std::to_string(i) + ".wav\n";
  }
  dir.Write("list.txt", list);
  for (const char* jobs : {"1", "4"}) {
    SCOPED_TRACE(jobs);
    fs::remove_all(dir.path() / "out");
    fs::create_directory(dir.path() / "out");
    const Outcome batch = Run(std::string("batch -j ") + jobs + " list.txt");
    EXPECT_EQ(batch.status, test.status);
    EXPECT_EQ(batch.out, "");
    std::vector<std::string> told = Lines(batch.err);
    ASSERT_FALSE(told.empty());
    EXPECT_EQ(told.back(), test.summary);
    told.pop_back();

    std::vector<std::string> expected;
    for (std::size_t i = 0; i < test.pairs.size(); ++i) {
      const std::string output = "out/" + std::to_string(i) + ".wav";
      fs::remove(dir.path() / "ref.wav");
      const Outcome write = Run("write " + test.pairs[i].first + " " + test.pairs[i].second + " ref.wav");
      for (std::string line : Lines(write.err)) {
        // write's words, with the pair's line before them and its OUTPUT's name
        line.insert(std::string("corvane: ").size(), "line " + std::to_string(i + 3) + ": ");
        if (const auto at = line.find("ref.wav"); at != std::string::npos) line.replace(at, 7, output);
        expected.push_back(line);
      }
      ASSERT_EQ(Exists(output), Exists("ref.wav")) << output;
      if (Exists(output)) {
        EXPECT_EQ(File(output), File("ref.wav")) << output;
      }
    }
    std::sort(told.begin(), told.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(told, expected);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Lists, BatchListTest,
    ::testing::Values(
        ListCase{"GoodPairsSharingASecond",
                 {{"a.wav", "bed.wav"}, {"b.wav", "bed.wav"}, {"bed.wav", "a.wav"}, {"low.wav", "low.wav"}},
                 "4 written, 0 unmixed, 0 failed",
                 0},
        ListCase{"NamesThatAreNotUtf8", {{"caf\xe9.wav", "bed.wav"}, {"a.wav", "caf\xe9.wav"}},
                 "2 written, 0 unmixed, 0 failed",
                 0},
        ListCase{"MissingSecondGoesOutUnmixed",
                 {{"a.wav", "bed.wav"}, {"a.wav", "gone.wav"}, {"b.wav", "gone.wav"}},
                 "1 written, 2 unmixed, 0 failed",
                 3},
        ListCase{"DifferentFormatsAndWidths",
                 {{"a.wav", "mono.wav"}, {"mono.wav", "mono.wav"}, {"a.wav", "low.wav"}, {"deep.wav", "deep.wav"}},
                 "1 written, 3 unmixed, 0 failed",
                 3},
        ListCase{"FirstThatCannotBeReadFailsTheBatch",
                 {{"text.wav", "a.wav"}, {"gone.wav", "a.wav"}, {"a.wav", "mono.wav"}, {"b.wav", "a.wav"}},
                 "1 written, 1 unmixed, 2 failed",
                 1}),
    [](const auto& info) { return std::string(info.param.name); });

struct RefusedCase {
  const char* name;
  std::string list;       // the list's text, when the arguments name list.txt
  std::string arguments;  // after "corvane batch"
  std::string message;    // the one line said before the usage, if any
};

void PrintTo(const RefusedCase& test, std::ostream* out) { *out << test.name; }

class BatchRefusedTest : public BatchTest, public ::testing::WithParamInterface<RefusedCase> {};

// Nothing is mixed: not even the good pairs before the faulty line.
TEST_P(BatchRefusedTest, BeforeAnyOutputIsWritten) {
  const RefusedCase& test = GetParam();
  dir.Write("list.txt", test.list);
  const Outcome outcome = Run("batch " + test.arguments);
  EXPECT_EQ(outcome.status, 2);
  ASSERT_FALSE(Lines(outcome.err).empty());
  EXPECT_EQ(Lines(outcome.err).front(), "corvane: " + test.message);
  EXPECT_EQ(Names(dir.path() / "out"), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Lines, BatchRefusedTest,
    ::testing::Values(
        RefusedCase{"TwoFields", "a.wav\tb.wav\tout/1.wav\na.wav\tb.wav\n", "list.txt",
                    "list.txt: line 2 takes FIRST<TAB>SECOND<TAB>OUTPUT, not 2 fields"},
        RefusedCase{"FourFields", "\n# c\na.wav\tb.wav\tout/1.wav\tx\n", "list.txt",
                    "list.txt: line 3 takes FIRST<TAB>SECOND<TAB>OUTPUT, not 4 fields"},
        RefusedCase{"EmptyField", "a.wav\t\tout/1.wav\n", "list.txt", "list.txt: line 1 an empty name is not a file"},
        RefusedCase{"StandardStreamAsAField", "a.wav\tb.wav\t-\n", "list.txt",
                    "list.txt: line 1 - is no file in a list; name the file"},
        RefusedCase{"SameOutputTwice", "a.wav\tb.wav\tout/1.wav\nb.wav\ta.wav\tout/2.wav\nbed.wav\ta.wav\tout/1.wav\n",
                    "list.txt", "line 1 and line 3 both write out/1.wav"},
        RefusedCase{"SameOutputSpelledTwoWays", "a.wav\tb.wav\tout/1.wav\nb.wav\ta.wav\t./out//1.wav\n", "list.txt",
                    "line 1 and line 2 both write ./out//1.wav"},
        RefusedCase{"FirstsOfOneName", "", "--with bed.wav --into out a.wav sub/../a.wav",
                    "a.wav and sub/../a.wav both write out/a.wav"},
        RefusedCase{"WithWithoutInto", "", "--with bed.wav a.wav", "'--with' and '--into' go together"},
        RefusedCase{"NoJobs", "", "-j 0 list.txt", "'-j' takes a number of pairs at once from 1 to 1024"},
        RefusedCase{"ShardPastItsCount", "", "--shard 3/2 list.txt", "'--shard' takes K/N, with 1 <= K <= N"},
        RefusedCase{"TwoLists", "", "list.txt list.txt",
                    "'batch' takes one LIST, or --with SECOND --into FOLDER FIRST..."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BatchTest, BatchOptionsBelongToBatchOnly) {
  const Outcome outcome = Run("write --update a.wav b.wav out/1.wav");
  EXPECT_EQ(outcome.status, 2);
  EXPECT_EQ(Lines(outcome.err).front(), "corvane: '--update' is an option of batch only");
  EXPECT_FALSE(Exists("out/1.wav"));
}

TEST_F(BatchTest, OneSecondIntoAFolderUnderEachFirstsName) {
  fs::create_directory(dir.path() / "voice");
  for (const char* name : {"one.wav", "two.wav"}) fs::copy(dir.path() / "a.wav", dir.path() / "voice" / name);
  dir.Write("voice/three.wav", CanonicalWave(1, 22050, 16, Pattern(100)));
  const Outcome batch = Run("batch --with bed.wav --into out voice/one.wav voice/two.wav voice/three.wav gone.wav");
  EXPECT_EQ(batch.status, 1);
  std::vector<std::string> told = Lines(batch.err);
  ASSERT_EQ(told.size(), 3u) << batch.err;
  EXPECT_EQ(told.back(), "2 written, 1 unmixed, 1 failed");
  told.pop_back();
  std::sort(told.begin(), told.end());
  EXPECT_EQ(told[0], "corvane: gone.wav: cannot open gone.wav: No such file or directory");
  EXPECT_TRUE(told[1].starts_with("corvane: voice/three.wav: bed.wav is 44100 Hz stereo 16-bit")) << told[1];

  EXPECT_EQ(Names(dir.path() / "out"), (std::vector<std::string>{"one.wav", "three.wav", "two.wav"}));
  for (const char* name : {"one.wav", "two.wav", "three.wav"}) {
    ASSERT_EQ(Run(std::string("write voice/") + name + " bed.wav ref.wav").err.empty(), name != std::string("three.wav"));
    EXPECT_EQ(File(std::string("out/") + name), File("ref.wav")) << name;
  }
}

TEST_F(BatchTest, StandardInputListIsReadTwice) {
  const Outcome batch = Run("batch -", "printf 'a.wav\\tbed.wav\\tout/1.wav\\nb.wav\\tbed.wav\\tout/2.wav\\n' |");
  EXPECT_EQ(batch.status, 0);
  EXPECT_EQ(batch.err, "2 written, 0 unmixed, 0 failed\n");
  Run("write b.wav bed.wav ref.wav");
  EXPECT_EQ(File("out/2.wav"), File("ref.wav"));
}

// Newer means later to the nanosecond; the same time is not newer.
TEST_F(BatchTest, UpdateSkipsOutputsNewerThanBothInputs) {
  dir.Write("list.txt", "a.wav\tbed.wav\tout/1.wav\nb.wav\tbed.wav\tout/2.wav\na.wav\tb.wav\tout/3.wav\n");
  ASSERT_EQ(Run("batch list.txt").status, 0);
  const auto inputs = fs::last_write_time(dir.path() / "a.wav");
  for (const char* input : {"b.wav", "bed.wav"}) fs::last_write_time(dir.path() / input, inputs);
  const auto out = [&](int n) { return dir.path() / ("out/" + std::to_string(n) + ".wav"); };
  for (int n : {1, 2, 3}) fs::resize_file(out(n), 44);  // so a new mix would show
  fs::last_write_time(out(1), inputs + 1ns);  // newer by a nanosecond: up to date
  fs::last_write_time(out(2), inputs);        // as old as its inputs: mixed again
  fs::last_write_time(out(3), inputs + 1s);

  const Outcome update = Run("batch --update list.txt");
  EXPECT_EQ(update.status, 0);
  EXPECT_EQ(update.err, "1 written, 0 unmixed, 0 failed, 2 up to date\n");
  EXPECT_EQ(fs::file_size(out(1)), 44u);
  EXPECT_EQ(fs::file_size(out(3)), 44u);
  Run("write b.wav bed.wav ref.wav");
  EXPECT_EQ(ReadAll(out(2)), File("ref.wav"));
}

// Shards count pairs, not the blank and comment lines between them.
TEST_F(BatchTest, ShardsSplitTheListWithNoOverlap) {
  std::string list;
  for (int i = 0; i < 11; ++i) {
    if (i % 3 == 0) list += "# a comment\n\n";
    list += "a.wav\tbed.wav\tout/" + std::to_string(i) + ".wav\n";
  }
  dir.Write("list.txt", list);
  for (int count : {2, 3}) {
    SCOPED_TRACE(count);
    std::map<std::string, int> writtenBy;
    for (int index = 1; index <= count; ++index) {
      fs::remove_all(dir.path() / "out");
      fs::create_directory(dir.path() / "out");
      const Outcome shard = Run("batch --shard " + std::to_string(index) + "/" + std::to_string(count) + " list.txt");
      EXPECT_EQ(shard.status, 0);
      std::vector<std::string> expected;
      for (int i = index - 1; i < 11; i += count) expected.push_back(std::to_string(i) + ".wav");
      std::sort(expected.begin(), expected.end());
      EXPECT_EQ(Names(dir.path() / "out"), expected);
      EXPECT_EQ(shard.err, std::to_string(expected.size()) + " written, 0 unmixed, 0 failed\n");
      for (const std::string& name : Names(dir.path() / "out")) ++writtenBy[name];
    }
    EXPECT_EQ(writtenBy.size(), 11u);
    for (const auto& [name, shards] : writtenBy) EXPECT_EQ(shards, 1) << name;
  }
}

// Two thousand short pairs, -j 2 so the signal lands while pairs remain.
TEST_F(BatchTest, SignalInTheMiddleThenUpdateFinishes) {
  constexpr int kPairs = 2000;
  dir.Write("short.wav", CanonicalWave(2, 44100, 16, Pattern(17640, 7)));  // a tenth of a second
  std::string list;
  for (int i = 0; i < kPairs; ++i) list += "short.wav\tbed.wav\tout/" + std::to_string(i) + ".wav\n";
  dir.Write("list.txt", list);
  ASSERT_EQ(Run("write short.wav bed.wav ref.wav").status, 0);
  const Bytes reference = File("ref.wav");

  bool caught = false;
  for (int attempt = 0; attempt < 3 && !caught; ++attempt) {
    fs::remove_all(dir.path() / "out");
    fs::create_directory(dir.path() / "out");
    const std::string command = "cd '" + dir.path().string() + "' && ALSA_CONFIG_PATH=no-output.conf exec " +
                                CORVANE_TOOL_EMULATOR " '" + BuiltFile(CORVANE_TOOL_PATH).string() +
                                "' batch -j 2 list.txt 2>stderr.txt";
    const pid_t child = fork();
    if (child == 0) {
      RestoreDefaultSignals();
      execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    int status = 0;
    bool ended = false;
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!ended && Names(dir.path() / "out").size() < 100 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(1ms);
      ended = waitpid(child, &status, WNOHANG) == child;
    }
    if (!ended) {
      kill(child, SIGINT);
      waitpid(child, &status, 0);
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) continue;  // done before the signal: again
    caught = true;
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
    const std::vector<std::string> done = Names(dir.path() / "out");
    EXPECT_LT(done.size(), static_cast<std::size_t>(kPairs));
    for (const std::string& name : done) {
      ASSERT_FALSE(name.find(".tmp-") != std::string::npos) << name;
      ASSERT_EQ(ReadAll(dir.path() / "out" / name), reference) << name;
    }
    const std::vector<std::string> told = Lines(File("stderr.txt"));
    ASSERT_EQ(told.size(), 1u) << File("stderr.txt");
    EXPECT_TRUE(told[0].find(" written, 0 unmixed, 0 failed; stopped by signal 2, ") != std::string::npos) << told[0];

    const Outcome update = Run("batch --update list.txt");
    EXPECT_EQ(update.status, 0);
    EXPECT_EQ(update.err, std::to_string(kPairs - done.size()) + " written, 0 unmixed, 0 failed, " +
                              std::to_string(done.size()) + " up to date\n");
    const std::vector<std::string> all = Names(dir.path() / "out");
    ASSERT_EQ(all.size(), static_cast<std::size_t>(kPairs));
    for (const std::string& name : all) ASSERT_EQ(ReadAll(dir.path() / "out" / name), reference) << name;
  }
  if (!caught) GTEST_SKIP() << "every batch finished before the signal";
}

// The tool with stderr on a new pseudo-terminal that is its controlling
// terminal, so it is the foreground job; stdout goes to a file.
struct TerminalRun {
  int status = -1;
  std::string shown;
};

TerminalRun RunAtTerminal(const fs::path& dir, const std::string& arguments) {
  winsize size{};
  size.ws_row = 24;
  size.ws_col = 100;
  int master = -1;
  int slave = -1;
  TerminalRun run;
  if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) return run;
  const std::string command = "cd '" + dir.string() + "' && ALSA_CONFIG_PATH=no-output.conf exec " +
                              CORVANE_TOOL_EMULATOR " '" + BuiltFile(CORVANE_TOOL_PATH).string() + "' " + arguments +
                              " >stdout.txt";
  const pid_t child = fork();
  if (child == 0) {
    setsid();
    ioctl(slave, TIOCSCTTY, 0);
    dup2(slave, 2);
    close(master);
    close(slave);
    RestoreDefaultSignals();
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(slave);
  char buffer[4096];
  for (;;) {
    pollfd ready{master, POLLIN, 0};
    if (poll(&ready, 1, 30000) <= 0) break;
    const ssize_t count = read(master, buffer, sizeof buffer);
    if (count <= 0) break;  // EIO once the child is gone
    run.shown.append(buffer, static_cast<std::size_t>(count));
  }
  int status = 0;
  waitpid(child, &status, 0);
  close(master);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

TEST_F(BatchTest, ProgressLineOnATerminalOnly) {
  std::string list;
  for (int i = 0; i < 300; ++i) list += "a.wav\tbed.wav\tout/" + std::to_string(i) + ".wav\n";
  dir.Write("list.txt", list);

  const TerminalRun terminal = RunAtTerminal(dir.path(), "batch -j 2 list.txt");
  EXPECT_EQ(terminal.status, 0);
  const std::string& shown = terminal.shown;
  // The first line may come once some pairs are done: the workers start first.
  EXPECT_TRUE(std::regex_search(shown, std::regex(R"(\r\d+/300 \[[#-]{20}\] +\d+%)"))) << shown;
  // Cleared before the counts, so they stand alone on their line.
  EXPECT_TRUE(shown.ends_with("\r300 written, 0 unmixed, 0 failed\r\n")) << shown;
  for (std::size_t at = 0; (at = shown.find("/300 [", at)) != std::string::npos; ++at) {
    const std::string line = shown.substr(at, shown.find('\r', at) - at);
    EXPECT_LT(line.size() + 4, 100u) << line;  // never as wide as the terminal
  }

  const TerminalRun quiet = RunAtTerminal(dir.path(), "batch -q list.txt");
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.shown, "");

  // More pairs at once than the temporaries a signal can find: they wait their turn.
  const Outcome pipe = Run("batch -j 200 list.txt");
  EXPECT_EQ(pipe.status, 0);
  EXPECT_EQ(pipe.err, "300 written, 0 unmixed, 0 failed\n");
}

}  // namespace
}  // namespace corvane::test
