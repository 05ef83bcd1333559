// `corvane batch` through the real tool: every pair as `corvane write` makes
// it, the list checked whole before any work, shards, --update, a signal in
// the middle, and the progress line on a real pseudo-terminal.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <tuple>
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

// What a batch told but its progress lines, which a slow machine (an
// emulator, a sanitizer on two cores) runs long enough to be given.
std::vector<std::string> WithoutProgress(const Bytes& text) {
  std::vector<std::string> lines = Lines(text);
  std::erase_if(lines, [](const std::string& line) { return std::regex_search(line, std::regex("^corvane: \\d+/")); });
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
 public:  // to the cases' own steps too
  BatchTest() {
    dir.Write("a.wav", CanonicalWave(2, 44100, 16, Pattern(4000, 1)));
    dir.Write("b.wav", CanonicalWave(2, 44100, 16, Pattern(3000, 2)));
    dir.Write("bed.wav", CanonicalWave(2, 44100, 16, Pattern(8000, 3)));
    dir.Write("mono.wav", CanonicalWave(1, 22050, 16, Pattern(2000, 4)));
    // Mono of FIRST's rate: --convert brings it to stereo in every build, with or without libsoxr.
    dir.Write("mono44.wav", CanonicalWave(1, 44100, 16, Pattern(2000, 8)));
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
        ListCase{"DifferentFormatsAndWidths",
                 {{"a.wav", "mono.wav"}, {"mono.wav", "mono.wav"}, {"a.wav", "low.wav"}, {"deep.wav", "a.wav"}},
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
                    "list.txt: line 2 takes FIRST<TAB>SECOND<TAB>OUTPUT[<TAB>CONTROLS], not 2 fields"},
        RefusedCase{"FiveFields", "\n# c\na.wav\tb.wav\tout/1.wav\tloop\tx\n", "list.txt",
                    "list.txt: line 3 takes FIRST<TAB>SECOND<TAB>OUTPUT[<TAB>CONTROLS], not 5 fields"},
        RefusedCase{"UnknownControl", "a.wav\tb.wav\tout/1.wav\tx\n", "list.txt",
                    "list.txt: line 1 'x' is not a control: gain, snr, at, offset, loop, seed or rule"},
        RefusedCase{"ControlOutOfRange", "a.wav\tb.wav\tout/1.wav\tloop,gain=61\n", "list.txt",
                    "list.txt: line 1 'gain' takes decibels from -120 to 60, such as -6 or 2.5"},
        RefusedCase{"ControlWithoutValue", "a.wav\tb.wav\tout/1.wav\tat\n", "list.txt",
                    "list.txt: line 1 'at' needs a value, as at=VALUE"},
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

struct RerunCase {
  const char* name;
  std::function<void(BatchTest&)> change;  // between the first run and the --update one
  std::string options;                     // of the --update run
  std::string said;                        // its counts
};

void PrintTo(const RerunCase& test, std::ostream* out) { *out << test.name; }

class BatchRerunTest : public BatchTest, public ::testing::WithParamInterface<RerunCase> {};

// --update redoes what the ledger says is not as it was made, and only that;
// every output it leaves is the one a new mix would make.
TEST_P(BatchRerunTest, UpdateRedoesWhatChanged) {
  const RerunCase& test = GetParam();
  dir.Write("list.txt", "a.wav\tbed.wav\tout/1.wav\nb.wav\tbed.wav\tout/2.wav\na.wav\tb.wav\tout/3.wav\n");
  ASSERT_EQ(Run("batch list.txt").status, 0);
  test.change(*this);
  const Outcome update = Run("batch --update " + test.options + " list.txt");
  EXPECT_EQ(update.status, 0) << update.err;
  EXPECT_EQ(update.err, test.said + "\n");
  for (const auto& [first, second, output] : {std::tuple{"a.wav", "bed.wav", "out/1.wav"},
                                              std::tuple{"b.wav", "bed.wav", "out/2.wav"},
                                              std::tuple{"a.wav", "b.wav", "out/3.wav"}}) {
    fs::remove(dir.path() / "ref.wav");
    Run("write " + test.options + " " + first + " " + second + " ref.wav");
    EXPECT_EQ(File(output), File("ref.wav")) << output;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Ledger, BatchRerunTest,
    ::testing::Values(
        RerunCase{"NothingChanged", [](BatchTest&) {}, "", "0 written, 0 unmixed, 0 failed, 3 up to date"},
        // Rewritten with the same bytes: its version is new, as make would see it.
        RerunCase{"AnInputRewritten",
                  [](BatchTest& t) {
                    const Bytes bytes = t.File("b.wav");
                    fs::remove(t.dir.path() / "b.wav");
                    t.dir.Write("b.wav", bytes);
                  },
                  "", "2 written, 0 unmixed, 0 failed, 1 up to date"},
        // An output changed by hand, even to an older time, is not trusted.
        RerunCase{"AnOutputChanged",
                  [](BatchTest& t) {
                    const auto time = fs::last_write_time(t.dir.path() / "out/2.wav");
                    fs::resize_file(t.dir.path() / "out/2.wav", 44);
                    fs::last_write_time(t.dir.path() / "out/2.wav", time);
                  },
                  "", "1 written, 0 unmixed, 0 failed, 2 up to date"},
        RerunCase{"AnOutputRemoved", [](BatchTest& t) { fs::remove(t.dir.path() / "out/3.wav"); }, "",
                  "1 written, 0 unmixed, 0 failed, 2 up to date"},
        // An option that shapes the bytes makes every output stale.
        RerunCase{"AnOptionChanged", [](BatchTest&) {}, "--convert", "3 written, 0 unmixed, 0 failed"},
        RerunCase{"AControlChanged", [](BatchTest&) {}, "--gain -3", "3 written, 0 unmixed, 0 failed"},
        // A pair's own controls in the list's fourth field are its options too.
        RerunCase{"APairsOwnControlChanged",
                  [](BatchTest& t) {
                    t.dir.Write("list.txt", "a.wav\tbed.wav\tout/1.wav\nb.wav\tbed.wav\tout/2.wav\tgain=0\n"
                                            "a.wav\tb.wav\tout/3.wav\n");
                  },
                  "", "1 written, 0 unmixed, 0 failed, 2 up to date"},
        // Inputs newer than nothing: the ledger judges, not the clock.
        RerunCase{"InputsTouchedIntoThePast",
                  [](BatchTest& t) {
                    fs::last_write_time(t.dir.path() / "bed.wav", fs::file_time_type::clock::now() - 1000h);
                  },
                  "", "2 written, 0 unmixed, 0 failed, 1 up to date"}),
    [](const auto& info) { return std::string(info.param.name); });

// The message's advice followed: the pairs that went out unmixed are made
// again with --convert, and only then are they up to date.
TEST_F(BatchTest, UpdateAfterTheAdvicesConvertWritesTheUnmixedPairs) {
  dir.Write("list.txt", "a.wav\tbed.wav\tout/1.wav\nb.wav\tmono44.wav\tout/2.wav\na.wav\tmono44.wav\tout/3.wav\n");
  EXPECT_EQ(Run("batch list.txt").status, 3);
  EXPECT_EQ(Lines(Run("batch --update list.txt").err).back(), "0 written, 2 unmixed, 0 failed, 1 up to date");
  const Outcome converted = Run("batch --update --convert list.txt");
  EXPECT_EQ(converted.status, 0) << converted.err;
  EXPECT_EQ(converted.err, "3 written, 0 unmixed, 0 failed\n");  // --convert is another option for out/1 too
  Run("write --convert b.wav mono44.wav ref.wav");
  EXPECT_EQ(File("out/2.wav"), File("ref.wav"));
  EXPECT_EQ(Run("batch --update --convert list.txt").err, "0 written, 0 unmixed, 0 failed, 3 up to date\n");
}

// Shards run at once from one folder share its ledger: each writes a journal of its own.
TEST_F(BatchTest, TwoShardsOnOneFolderShareTheLedger) {
  std::string list;
  for (int i = 0; i < 40; ++i) list += "a.wav\tbed.wav\tout/" + std::to_string(i) + ".wav\n";
  dir.Write("list.txt", list);
  const std::string tool = std::string(CORVANE_TOOL_EMULATOR " '") + BuiltFile(CORVANE_TOOL_PATH).string() + "'";
  ASSERT_TRUE(Shell("cd '" + dir.path().string() + "' && { " + tool + " batch -q --shard 1/2 list.txt & " + tool +
                    " batch -q --shard 2/2 list.txt; s2=$?; wait $!; s1=$?; [ $s1 -eq 0 ] && [ $s2 -eq 0 ]; }"));
  EXPECT_EQ(Names(dir.path() / "out").size(), 40u);
  EXPECT_EQ(Names(dir.path() / ".corvane-made").size(), 2u);
  EXPECT_EQ(Run("batch --update list.txt").err, "0 written, 0 unmixed, 0 failed, 40 up to date\n");
  EXPECT_EQ(Run("batch --update --shard 2/2 list.txt").err, "0 written, 0 unmixed, 0 failed, 20 up to date\n");
  // A ledger named elsewhere knows nothing of these.
  EXPECT_EQ(Run("batch --update --ledger other list.txt").err, "40 written, 0 unmixed, 0 failed\n");
}

// skip writes nothing for a pair that cannot be mixed, which still counts
// as unmixed and is never up to date; copy writes FIRST alone, as of old.
TEST_F(BatchTest, UnmixedSkipWritesNothing) {
  dir.Write("list.txt", "a.wav\tbed.wav\tout/1.wav\na.wav\tmono.wav\tout/2.wav\n");
  const Outcome skipped = Run("batch --unmixed skip list.txt");
  EXPECT_EQ(skipped.status, 3);
  EXPECT_EQ(Lines(skipped.err).back(), "1 written, 1 unmixed, 0 failed");
  EXPECT_NE(skipped.err.find("; nothing is written for it"), std::string::npos) << skipped.err;
  EXPECT_EQ(Names(dir.path() / "out"), std::vector<std::string>{"1.wav"});
  EXPECT_EQ(Lines(Run("batch --update --unmixed skip list.txt").err).back(),
            "0 written, 1 unmixed, 0 failed, 1 up to date");
  EXPECT_EQ(Run("write --unmixed skip a.wav mono.wav one.wav").status, 3);
  EXPECT_FALSE(Exists("one.wav"));
  EXPECT_EQ(Run("write --unmixed copy a.wav mono.wav one.wav").status, 3);
  EXPECT_EQ(File("one.wav"), File("a.wav"));
  EXPECT_EQ(Run("write --unmixed keep a.wav mono.wav one.wav").status, 2);
}

// A SECOND no FIRST can mix with stops the batch before any pair, with the
// ways that would mix it; --convert decodes it, and the pairs mix.
TEST_F(BatchTest, TwentyFourBitBedStopsTheBatchBeforeAnyPair) {
  dir.Write("list.txt", "a.wav\tbed.wav\tout/1.wav\nb.wav\tdeep.wav\tout/2.wav\n");
  const Outcome outcome = Run("batch list.txt");
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.err,
            "corvane: deep.wav is 24-bit, and 24-bit samples are not mixed; --convert decodes them for the mix, or "
            "sox deep.wav -b 16 deep-16bit.wav writes a 16-bit copy that mixes; nothing is mixed\n");
  EXPECT_EQ(Names(dir.path() / "out"), std::vector<std::string>{});
  EXPECT_FALSE(Exists(".corvane-made"));
  if (!CORVANE_TOOL_RESAMPLES) return;  // this build decodes no other format
  const Outcome converted = Run("batch --convert list.txt");
  EXPECT_EQ(converted.status, 0) << converted.err;
  EXPECT_EQ(Names(dir.path() / "out"), (std::vector<std::string>{"1.wav", "2.wav"}));
}

// The folder, its times and the ledger stay as they were.
TEST_F(BatchTest, DryRunCountsAndLeavesTheFolderAsItWas) {
  dir.Write("list.txt",
            "a.wav\tbed.wav\tnew/1.wav\nb.wav\tmono44.wav\tnew/2.wav\na.wav\tmono44.wav\tnew/3.wav\ngone.wav\tbed.wav\t"
            "new/4.wav\n");
  const auto tree = [&] {
    std::vector<std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
      const std::string name = entry.path().filename().string();
      if (name == "stdout.txt" || name == "stderr.txt" || name == "no-output.conf") continue;
      entries.push_back(entry.path().string() + " " +
                        std::to_string(entry.last_write_time().time_since_epoch().count()));
    }
    std::sort(entries.begin(), entries.end());
    return entries;
  };
  const auto before = tree();
  const Outcome dry = Run("batch --dry-run list.txt");
  EXPECT_EQ(dry.status, 1);
  EXPECT_EQ(tree(), before);
  const std::vector<std::string> told = Lines(dry.err);
  ASSERT_EQ(told.size(), 3u) << dry.err;
  EXPECT_TRUE(told[0].starts_with("corvane: 2 would be unmixed, line 2: mono44.wav is 44100 Hz mono 16-bit")) << told[0];
  EXPECT_NE(told[0].find(" ... last line 3: mono44.wav"), std::string::npos) << told[0];
  EXPECT_EQ(told[1], "corvane: 1 would be failed, line 4: cannot open gone.wav: No such file or directory");
  EXPECT_EQ(told[2], "would be: 1 written, 2 unmixed, 1 failed");
  // What a real run then does.
  EXPECT_EQ(Lines(Run("batch list.txt").err).back(), "1 written, 2 unmixed, 1 failed");
  EXPECT_EQ(Run("batch --dry-run --update --convert list.txt").err,
            "corvane: 1 would be failed, line 4: cannot open gone.wav: No such file or directory\n"
            "would be: 3 written, 0 unmixed, 1 failed\n");
  EXPECT_EQ(Lines(Run("batch --dry-run --update list.txt").err).back(), "would be: 0 written, 2 unmixed, 1 failed, 1 up to date");
}

// Names with tabs, newlines and bytes that are not UTF-8, through -0, into
// nested folders that are made as they are needed.
TEST_F(BatchTest, NullListTakesEveryNameIntoNestedFolders) {
  const std::string tab = "ta\tb.wav", line = "new\nline.wav", bytes = "caf\xe9\xff.wav";
  fs::copy_file(dir.path() / "a.wav", dir.path() / tab);
  fs::copy_file(dir.path() / "b.wav", dir.path() / line);
  std::string list;
  for (const auto& [first, output] : {std::pair{tab, "out/x\ty/" + tab}, std::pair{line, "out/deep/er/" + line},
                                      std::pair{std::string("caf\xe9.wav"), "out/" + bytes + "/" + bytes}}) {
    list += first + '\0' + "bed.wav" + '\0' + output + '\0';
  }
  dir.Write("list.bin", list);
  for (const char* option : {"-0", "--null"}) {
    fs::remove_all(dir.path() / "out");
    const Outcome outcome = Run(std::string("batch ") + option + " list.bin");
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.err, "3 written, 0 unmixed, 0 failed\n");
    Run("write a.wav bed.wav ref.wav");
    EXPECT_EQ(File("out/x\ty/" + tab), File("ref.wav"));
    Run("write b.wav bed.wav ref.wav");
    EXPECT_EQ(File("out/deep/er/" + line), File("ref.wav"));
    Run("write caf\xe9.wav bed.wav ref.wav");
    EXPECT_EQ(File("out/" + bytes + "/" + bytes), File("ref.wav"));
  }
  // The same list read as lines is refused before any pair: a tab makes a field.
  EXPECT_EQ(Run("batch list.bin").status, 2);
  dir.Write("cut.bin", "a.wav" + std::string(1, '\0') + "bed.wav");
  const Outcome cut = Run("batch -0 cut.bin");
  EXPECT_EQ(cut.status, 2);
  EXPECT_EQ(cut.err, "corvane: cut.bin: pair 1: its SECOND is not ended by a NUL: the list was cut short, or its "
                     "names are not NUL-terminated\n");
}

// 20,000 pairs failing alike: the first told as it ends, then once the count and the last.
TEST_F(BatchTest, OneCauseOfManyFailuresIsToldOnce) {
  constexpr int kPairs = 20000;
  std::string list;
  for (int i = 0; i < kPairs; ++i) list += "gone" + std::to_string(i) + ".wav\tbed.wav\tout/" + std::to_string(i) + ".wav\n";
  dir.Write("list.txt", list);
  const Outcome outcome = Run("batch list.txt");
  EXPECT_EQ(outcome.status, 1);
  const std::vector<std::string> told = WithoutProgress(outcome.err);
  ASSERT_EQ(told.size(), 3u) << outcome.err.substr(0, 2000);
  EXPECT_TRUE(told[0].starts_with("corvane: line ")) << told[0];
  EXPECT_EQ(told[1], "corvane: the same for 20000 pairs in all (failed), the last line 20000: cannot open "
                     "gone19999.wav: No such file or directory");
  EXPECT_EQ(told[2], "0 written, 0 unmixed, 20000 failed");
}

// The README's find recipes, as written there: no folder is made first.
TEST_F(BatchTest, TheReadmesFindRecipesRunAsWritten) {
  std::vector<std::string> recipes;
  std::istringstream readme(ReadAll(fs::path(CORVANE_SOURCE_DIR) / "README.md"));
  for (std::string line; std::getline(readme, line);) {
    if (line.starts_with("find voice ") && line.find("| corvane batch") != std::string::npos) recipes.push_back(line);
  }
  ASSERT_EQ(recipes.size(), 2u);
  fs::create_directories(dir.path() / "voice/sub");
  fs::copy_file(dir.path() / "a.wav", dir.path() / "voice/a.wav");
  fs::copy_file(dir.path() / "b.wav", dir.path() / "voice/sub/b\tc.wav");
  const std::string tool = std::string(CORVANE_TOOL_EMULATOR " '") + BuiltFile(CORVANE_TOOL_PATH).string() + "'";
  const auto run = [&](std::string recipe) {
    recipe.replace(recipe.find("corvane batch"), 7, tool);
    if (const auto comment = recipe.find("   #"); comment != std::string::npos) recipe.erase(comment);
    return Shell("cd '" + dir.path().string() + "' && " + recipe + " 2>said.txt");
  };
  EXPECT_FALSE(run(recipes[0]));  // a tab in a name is no line of three fields: refused, nothing written
  EXPECT_FALSE(Exists("mixed"));
  fs::rename(dir.path() / "voice/sub/b\tc.wav", dir.path() / "voice/sub/b.wav");
  EXPECT_TRUE(run(recipes[0])) << File("said.txt");
  EXPECT_EQ(Names(dir.path() / "mixed"), (std::vector<std::string>{"a.wav", "b.wav"}));
  fs::remove_all(dir.path() / "mixed");
  fs::rename(dir.path() / "voice/sub/b.wav", dir.path() / "voice/sub/b\tc.wav");
  EXPECT_TRUE(run(recipes[1])) << File("said.txt");  // -0 takes every name, and keeps the layout
  Run("write b.wav bed.wav ref.wav");
  EXPECT_EQ(File("mixed/sub/b\tc.wav"), File("ref.wav"));
  EXPECT_TRUE(Exists("mixed/a.wav"));
}

// stderr a file, as in a scheduler's log: plain lines, each with the pairs
// done, the rate and the time left; -q, none.
TEST_F(BatchTest, PeriodicLinesWhenStderrIsAFile) {
  ASSERT_EQ(mkfifo((dir.path() / "slow.wav").c_str(), 0600), 0);
  dir.Write("list.txt", "a.wav\tbed.wav\tout/1.wav\nslow.wav\tbed.wav\tout/2.wav\nb.wav\tbed.wav\tout/3.wav\n");
  for (const char* quiet : {"", "-q "}) {
    // The FIFO's writer holds pair 2 back for 2 s: a line comes after the first second.
    const Outcome outcome = Run(std::string("batch -j 1 ") + quiet + "list.txt",
                                "{ (sleep 2; cat a.wav > slow.wav) & } ;");
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    const std::vector<std::string> told = Lines(outcome.err);
    if (*quiet != '\0') {
      EXPECT_EQ(told, std::vector<std::string>{}) << outcome.err;
      continue;
    }
    ASSERT_GE(told.size(), 2u) << outcome.err;
    EXPECT_LE(told.size(), 4u) << outcome.err;
    EXPECT_TRUE(std::regex_match(told[0], std::regex(R"(corvane: 1/3 pairs, 33%, \d+ pairs/s, 0:0\d left)"))) << told[0];
    EXPECT_EQ(told.back(), "3 written, 0 unmixed, 0 failed");
  }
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
    const std::vector<std::string> told = WithoutProgress(File("stderr.txt"));
    ASSERT_EQ(told.size(), 1u) << File("stderr.txt");
    EXPECT_TRUE(told[0].find(" written, 0 unmixed, 0 failed; stopped by signal 2, ") != std::string::npos) << told[0];
    // What the counts say is what is on disk: no output lands after them.
    EXPECT_EQ(std::stoul(told[0]), done.size()) << told[0];

    const Outcome update = Run("batch --update list.txt");
    EXPECT_EQ(update.status, 0);
    EXPECT_EQ(WithoutProgress(update.err),
              std::vector<std::string>{std::to_string(kPairs - done.size()) + " written, 0 unmixed, 0 failed, " +
                                       std::to_string(done.size()) + " up to date"});
    const std::vector<std::string> all = Names(dir.path() / "out");
    ASSERT_EQ(all.size(), static_cast<std::size_t>(kPairs));
    for (const std::string& name : all) ASSERT_EQ(ReadAll(dir.path() / "out" / name), reference) << name;
  }
  if (!caught) GTEST_SKIP() << "every batch finished before the signal";
}

// A SECOND that every pair shares is checked once, before any pair.
TEST_F(BatchTest, SecondThatCannotBeMixedStopsTheBatchBeforeAnyPair) {
  dir.Write("list.txt", "a.wav\tbed.wav\tout/1.wav\nb.wav\ttext.wav\tout/2.wav\n");
  const struct {
    std::string arguments, said;
  } cases[] = {
      {"--with nosie.wav --into out a.wav b.wav", "corvane: cannot open nosie.wav: No such file or directory"},
      {"list.txt", "corvane: text.wav is not a PCM WAVE file"},
  };
  for (const auto& test : cases) {
    const Outcome batch = Run("batch " + test.arguments);
    EXPECT_EQ(batch.status, 1) << test.arguments;
    ASSERT_EQ(Lines(batch.err).size(), 1u) << batch.err;
    EXPECT_TRUE(batch.err.starts_with(test.said)) << batch.err;
    EXPECT_TRUE(batch.err.ends_with("; nothing is mixed\n")) << batch.err;
    EXPECT_EQ(Names(dir.path() / "out"), std::vector<std::string>{});
  }
}

// --into makes its folder, with the parents it lacks; names that are not
// UTF-8, in --into, --with (either form) and FIRST, are the bytes they are.
TEST_F(BatchTest, IntoIsMadeAndNamesStayTheirBytes) {
  const Outcome batch = Run("batch --with=$(printf 'caf\\351.wav') --into $(printf 'new/d\\351') a.wav "
                            "$(printf 'caf\\351.wav')");
  EXPECT_EQ(batch.status, 0) << batch.err;
  EXPECT_EQ(Names(dir.path() / "new" / "d\xe9"), (std::vector<std::string>{"a.wav", "caf\xe9.wav"}));
  ASSERT_EQ(Run("write a.wav caf\xe9.wav ref.wav").status, 0);
  EXPECT_EQ(File("new/d\xe9/a.wav"), File("ref.wav"));
  EXPECT_EQ(Run("batch --with bed.wav --into $(printf 'd\\351') a.wav").status, 0);
  EXPECT_TRUE(Exists("d\xe9/a.wav"));
}

// A name that is not UTF-8 is shown as write shows it, its bytes as \xNN,
// never raw.
TEST_F(BatchTest, NamesThatAreNotUtf8AreShownAsWriteShowsThem) {
  dir.Write("list.txt", "a.wav\tn\xfd.wav\t1.wav\n");
  const Outcome batch = Run("batch list.txt");
  const Outcome write = Run("write a.wav \"$(printf 'n\\375.wav')\" 2.wav");
  const std::string told = write.err.substr(write.err.find(": ") + 2, write.err.find(';') - write.err.find(": ") - 2);
  EXPECT_EQ(told, "cannot open n\\xFD.wav: No such file or directory");
  EXPECT_NE(batch.err.find(told), std::string::npos) << batch.err;
}

// A list's small differences of form: a byte-order mark, CRLF line ends,
// nothing at all on a pipe; OUTPUTs and FIRSTs whose names are not UTF-8.
TEST_F(BatchTest, ListsAsEditorsAndPipesGiveThem) {
  dir.Write("bom.txt", "\xEF\xBB\xBF" "a.wav\tbed.wav\tout/1.wav\r\ncaf\xe9.wav\tbed.wav\tout/caf\xe9.wav\r\n");
  // Inputs an hour old: the outputs written now are newer on any file system's clock.
  const Outcome bom = Run("batch list.txt", "touch -d '1 hour ago' a.wav bed.wav caf\xe9.wav && mv bom.txt list.txt &&");
  EXPECT_EQ(bom.status, 0) << bom.err;
  EXPECT_EQ(Names(dir.path() / "out"), (std::vector<std::string>{"1.wav", "caf\xe9.wav"}));
  const Outcome update = Run("batch --update list.txt");
  EXPECT_EQ(update.err, "0 written, 0 unmixed, 0 failed, 2 up to date\n");

  const Outcome empty = Run("batch -", "printf '' |");
  EXPECT_EQ(empty.status, 0) << empty.err;
  EXPECT_EQ(empty.err, "0 written, 0 unmixed, 0 failed\n");

  // A line of the longest length is taken with a CR after it as without.
  const std::string longest = "a.wav\tbed.wav\t" + std::string(65536 - 14 - 5, '/') + "x.wav";
  ASSERT_EQ(longest.size(), 65536u);
  for (const char* end : {"\n", "\r\n"}) {
    dir.Write("long.txt", longest + end);
    const Outcome batch = Run("batch long.txt");
    EXPECT_EQ(batch.status, 1) << batch.err;  // the name is too long to write, but the line is a pair
    EXPECT_EQ(batch.err.find("longer than"), std::string::npos) << batch.err;
  }
}

// An endless line on a pipe is refused once it passes the limit, not read to its end.
TEST_F(BatchTest, EndlessLineOnAPipeIsRefusedAtTheLimit) {
  const Outcome batch = Run("batch -", "tr -d '\\n' </dev/zero | timeout -s KILL 5 env");
  EXPECT_EQ(batch.status, 2) << batch.err;
  EXPECT_EQ(Lines(batch.err).front(), "corvane: standard input: line 1 is longer than 65536 bytes");
}

// A list cut while the batch runs: the pairs it lost are a failure, told.
TEST_F(BatchTest, ListCutWhileTheBatchRunsFailsNamingTheLine) {
  ASSERT_EQ(mkfifo((dir.path() / "held").c_str(), 0600), 0);
  std::string list = "a.wav\tbed.wav\theld\n";  // the first pair waits for a reader
  for (int i = 1; i < 400; ++i) list += "a.wav\tbed.wav\tout/" + std::to_string(i) + ".wav\n";
  dir.Write("list.txt", list);
  const Outcome batch = Run("batch -j 1 list.txt",
                            "{ { sleep 1; head -n 200 list.txt >cut.txt; cat cut.txt >list.txt; cat held >/dev/null; } & } &&");
  EXPECT_EQ(batch.status, 1) << batch.err;
  EXPECT_NE(batch.err.find("corvane: list.txt ends at line 201, with 200 of the 400 pairs it held when checked\n"),
            std::string::npos)
      << batch.err;
  EXPECT_EQ(Lines(batch.err).back(), "200 written, 0 unmixed, 1 failed") << batch.err;
}

// The tool started as a shell would, with stdin from `input` when it is
// not -1, and `signal` sent after `after`: its wait status, or -1 when it
// had not ended five seconds after the signal (it is then killed).
int StatusAfterSignal(const fs::path& dir, const std::string& arguments, int input, int signal,
                      std::chrono::milliseconds after) {
  const std::string command = "cd '" + dir.string() + "' && ALSA_CONFIG_PATH=no-output.conf exec " +
                              CORVANE_TOOL_EMULATOR " '" + BuiltFile(CORVANE_TOOL_PATH).string() + "' " + arguments +
                              " 2>stderr.txt";
  const pid_t child = fork();
  if (child == 0) {
    if (input >= 0) dup2(input, 0);
    RestoreDefaultSignals();
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  std::this_thread::sleep_for(after);
  kill(child, signal);
  int status = 0;
  for (auto deadline = std::chrono::steady_clock::now() + 5s; std::chrono::steady_clock::now() < deadline;) {
    if (waitpid(child, &status, WNOHANG) == child) return status;
    std::this_thread::sleep_for(10ms);
  }
  kill(child, SIGKILL);
  waitpid(child, &status, 0);
  return -1;
}

// Whatever the batch waits on, an ending signal ends it by that signal.
TEST_F(BatchTest, SignalEndsTheBatchWhateverItWaitsOn) {
  // A worker opening a FIFO that nobody reads.
  ASSERT_EQ(mkfifo((dir.path() / "unread").c_str(), 0600), 0);
  dir.Write("list.txt", "a.wav\tbed.wav\tunread\nb.wav\tbed.wav\tout/2.wav\n");
  const auto start = std::chrono::steady_clock::now();
  const int fifo = StatusAfterSignal(dir.path(), "batch -j 2 list.txt", -1, SIGTERM, 500ms);
  EXPECT_TRUE(WIFSIGNALED(fifo) && WTERMSIG(fifo) == SIGTERM) << fifo;
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2000ms);
  EXPECT_TRUE(File("stderr.txt").find("stopped by signal 15") != std::string::npos) << File("stderr.txt");

  // The check reading a list from a pipe that has more to come.
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  ASSERT_EQ(write(ends[1], "a.wav\tbed.wav\tout/1.wav\n", 24), 24);
  const int piped = StatusAfterSignal(dir.path(), "batch -", ends[0], SIGTERM, 300ms);
  close(ends[0]);
  close(ends[1]);
  EXPECT_TRUE(WIFSIGNALED(piped) && WTERMSIG(piped) == SIGTERM) << piped << ": " << File("stderr.txt");
  EXPECT_EQ(File("stderr.txt"), "");

  // More pairs waiting at once than the temporaries a signal can find: the
  // rest wait for a place, so every temporary is found and removed.
  std::string many;
  for (int i = 0; i < 200; ++i) {
    const std::string name = "out/fifo" + std::to_string(i);
    ASSERT_EQ(mkfifo((dir.path() / name).c_str(), 0600), 0);
    many += "a.wav\tbed.wav\t" + name + "\n";
  }
  dir.Write("list.txt", many);
  const int held = StatusAfterSignal(dir.path(), "batch -j 200 list.txt", -1, SIGTERM, 1000ms);
  EXPECT_TRUE(WIFSIGNALED(held) && WTERMSIG(held) == SIGTERM) << held;
  for (const std::string& name : Names(dir.path() / "out")) ASSERT_EQ(name.find(".tmp-"), std::string::npos) << name;
}

// The tool with stderr on a new pseudo-terminal that is its controlling
// terminal, so it is the foreground job; stdout goes to a file.
struct TerminalRun {
  int status = -1;
  std::string shown;
};

TerminalRun RunAtTerminal(const fs::path& dir, const std::string& arguments, unsigned short columns = 100) {
  winsize size{};
  size.ws_row = 24;
  size.ws_col = columns;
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

// Two names of one file are one OUTPUT, however they are spelled; an
// OUTPUT that is the terminal is refused, as write refuses it.
TEST_F(BatchTest, TwoNamesOfOneFileAndATerminalAreRefusedBeforeAnyPair) {
  fs::create_directory_symlink("out", dir.path() / "alias");
  dir.Write("out/old.wav", "x");
  fs::create_hard_link(dir.path() / "out/old.wav", dir.path() / "out/linked.wav");
  const std::string absolute = (dir.path() / "out" / "2.wav").string();
  const struct {
    std::string list, said;
  } cases[] = {
      {"a.wav\tbed.wav\tout/1.wav\nb.wav\tbed.wav\talias/1.wav\n", "line 1 and line 2 both write alias/1.wav"},
      {"a.wav\tbed.wav\t" + absolute + "\nb.wav\tbed.wav\tout/2.wav\n", "line 1 and line 2 both write out/2.wav"},
      {"a.wav\tbed.wav\tout/old.wav\nb.wav\tbed.wav\tout/linked.wav\n",
       "line 1 and line 2 both write out/linked.wav"},
  };
  for (const auto& test : cases) {
    dir.Write("list.txt", test.list);
    const Outcome batch = Run("batch list.txt");
    EXPECT_EQ(batch.status, 2) << test.list;
    EXPECT_EQ(Lines(batch.err).front(), "corvane: " + test.said);
    EXPECT_EQ(Names(dir.path() / "out"), (std::vector<std::string>{"linked.wav", "old.wav"}));
  }
  dir.Write("list.txt", "a.wav\tbed.wav\tout/3.wav\nb.wav\tbed.wav\t/dev/stderr\n");
  const TerminalRun terminal = RunAtTerminal(dir.path(), "batch list.txt");
  EXPECT_EQ(terminal.status, 1);
  EXPECT_NE(terminal.shown.find("corvane: line 2: /dev/stderr is a terminal; send the mix to a file or a pipe"),
            std::string::npos)
      << terminal.shown;
  EXPECT_FALSE(Exists("out/3.wav"));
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

  // A narrow terminal: whole fields are left out, never one cut. A line
  // shorter than the one before it ends in the blanks that clear the rest.
  for (const unsigned short columns : {30, 50}) {
    const TerminalRun narrow = RunAtTerminal(dir.path(), "batch -j 1 list.txt", columns);
    EXPECT_EQ(narrow.status, 0);
    for (std::size_t at = 0; (at = narrow.shown.find("/300", at)) != std::string::npos; ++at) {
      const std::size_t start = narrow.shown.rfind('\r', at) + 1;
      const std::string line = narrow.shown.substr(start, narrow.shown.find('\r', at) - start);
      EXPECT_LT(line.size(), columns) << line;
      EXPECT_TRUE(std::regex_match(
          line, std::regex(R"(\d+/300( \[[#-]{20}\])?( +\d+%)?(  \d+ pairs/s)?(  \d+:\d\d left)? *)")))
          << columns << " columns: " << line;
    }
  }

}

}  // namespace
}  // namespace corvane::test
