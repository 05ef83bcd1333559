// The bash completion: run in bash as bash runs it, the candidates it offers.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <vector>

#include "cli/options.h"
#include "test_files.h"
#include "tool_run.h"

namespace corvane::test {
namespace {

// Runs the completion function in a real bash and compares what it offers with lists written here
// or worked out from the tool's own option table. The fixture fills a temporary folder with sample
// files. For each query, Candidates writes a small script there that sources the completion
// script, sets COMP_WORDS and COMP_CWORD by hand, calls _corvane and prints COMPREPLY. The script
// runs inside that folder, so the names offered depend on what the folder holds, the query's own
// run.sh and out.txt included.
const std::filesystem::path kScript = BuiltFile(CORVANE_COMPLETION);

class CompletionTest : public ::testing::Test {
 protected:
  CompletionTest() {
    // The names cover an upper-case extension, a space, the longer .wave ending, a file that is
    // not a wave file and a folder with something in it.
    for (const char* name : {"a.wav", "B.WAV", "my song.wav", "take.wave", "notes.txt", "sub/inner.wav"}) {
      std::filesystem::create_directories((dir.path() / name).parent_path());
      dir.Write(name, "");
    }
  }

  // What `complete -p corvane` says, then one candidate a line, sorted, for
  // the command line `words` with the cursor in its last word.
  std::vector<std::string> Candidates(const std::vector<std::string>& words) {
    std::string array;
    // The quotes keep "my song.wav" one array element and make an empty last word count: corvane,
    // info and "" give COMP_CWORD=2. A word must not hold a single quote itself, and words must
    // not be empty, or size() - 1 wraps round.
    for (const std::string& word : words) array += " '" + word + "'";
    dir.Write("run.sh", "source '" + kScript.string() + "'\ncomplete -p corvane\nCOMP_WORDS=(" + array +
                            ")\nCOMP_CWORD=" + std::to_string(words.size() - 1) +
                            "\n_corvane\nprintf '%s\\n' \"${COMPREPLY[@]}\" | LC_ALL=C sort\n");
    // Errors from bash go to out.txt too, so a message shows up as an unexpected line and fails
    // the comparison.
    EXPECT_TRUE(Shell("cd '" + dir.path().string() + "' && bash --norc run.sh >out.txt 2>&1"));
    std::istringstream out(ReadAll(dir.path() / "out.txt"));
    std::vector<std::string> lines;
    for (std::string line; std::getline(out, line);) lines.push_back(line);
    EXPECT_FALSE(lines.empty());
    if (!lines.empty()) {
      EXPECT_EQ(lines.front(), "complete -F _corvane corvane");
      lines.erase(lines.begin());
    }
    // printf prints one blank line even when COMPREPLY is empty, so blanks are dropped to make "no
    // candidates" an empty list.
    lines.erase(std::remove(lines.begin(), lines.end(), ""), lines.end());
    return lines;
  }

  TempDir dir;
};

using Lines = std::vector<std::string>;

TEST_F(CompletionTest, FirstTheCommandsHelpLists) {
  // GTEST_SKIP returns from the function it stands in, so the check is in the test body and not in
  // Candidates, which has a value to return.
  if (!HaveTool("bash")) GTEST_SKIP() << "bash is not installed";
  Lines expected = {"--help", "--version", "-V", "-h", "help"};
  for (const std::string& command : CommandsInHelp()) expected.push_back(command);
  // std::sort compares bytes, the same order as LC_ALL=C sort in the script: "B.WAV" comes before
  // "a.wav".
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Candidates({"corvane", ""}), expected);
  EXPECT_EQ(Candidates({"corvane", "i"}), Lines{"info"});
}

TEST_F(CompletionTest, ThenWaveFilesFoldersAndDash) {
  if (!HaveTool("bash")) GTEST_SKIP() << "bash is not installed";
  const Lines all = {"-", "B.WAV", "a.wav", "my song.wav", "sub", "take.wave"};
  EXPECT_EQ(Candidates({"corvane", "info", ""}), all);
  // Files already on the line are offered again.
  EXPECT_EQ(Candidates({"corvane", "info", "a.wav", "B.WAV", ""}), all);
  // Nothing past the last file a command takes.
  EXPECT_EQ(Candidates({"corvane", "write", "a.wav", "-", "out.wav", ""}), Lines{});
  EXPECT_EQ(Candidates({"corvane", "play", "a.wav", "B.WAV", ""}), Lines{});
  // -q does not use up one of the two files play takes, so the second is still to come.
  EXPECT_EQ(Candidates({"corvane", "play", "-q", "a.wav", ""}), all);
  EXPECT_EQ(Candidates({"corvane", "write", "a.wav", "m"}), Lines{"my song.wav"});
  EXPECT_EQ(Candidates({"corvane", "play", "sub/"}), Lines{"sub/inner.wav"});
  // A lone dash is a candidate itself as well as the start of each option. The parentheses keep
  // the commas in the braces from splitting the macro's arguments.
  EXPECT_EQ(Candidates({"corvane", "play", "-"}), (Lines{"-", "--at", "--convert", "--gain", "--loop", "--offset",
                                                        "--quiet", "--rule", "--seed", "--snr", "-q"}));
  EXPECT_EQ(Candidates({"corvane", "write", "--c"}), Lines{"--convert"});
  EXPECT_EQ(Candidates({"corvane", "write", "--convert", "a.wav", "-", "m"}), Lines{"my song.wav"});
  EXPECT_EQ(Candidates({"corvane", "mix", ""}), Lines{});
}

TEST_F(CompletionTest, BatchTakesAnyListItsOptionsAndAFolder) {
  if (!HaveTool("bash")) GTEST_SKIP() << "bash is not installed";
  EXPECT_EQ(Candidates({"corvane", "batch", "n"}), Lines{"notes.txt"});  // a list is any file
  EXPECT_EQ(Candidates({"corvane", "batch", "--w"}), Lines{"--with"});
  EXPECT_EQ(Candidates({"corvane", "batch", "--c"}), Lines{"--convert"});
  EXPECT_EQ(Candidates({"corvane", "batch", "-j", ""}), Lines{});
  EXPECT_EQ(Candidates({"corvane", "batch", "--into", ""}), Lines{"sub"});
  EXPECT_EQ(Candidates({"corvane", "batch", "--with", "a.wav", "--into", "sub", "m"}), Lines{"my song.wav"});
}

const std::pair<const char*, tool::CommandSet> kCommands[] = {
    {"write", tool::kWrite}, {"play", tool::kPlay}, {"info", tool::kInfo}, {"batch", tool::kBatch}};

// Each command offers the options the tool's table gives it, and each
// option's value is completed as the table says.
TEST_F(CompletionTest, FollowsTheTableOfOptions) {
  if (!HaveTool("bash")) GTEST_SKIP() << "bash is not installed";
  for (const auto& [command, set] : kCommands) {
    Lines expected = {"-"};
    for (const tool::Option& option : tool::Options()) {
      // Options shared by every command are not expected after a dash, though the loop below still
      // checks their values.
      if ((option.commands & set) == 0 || option.commands == tool::kEveryCommand) continue;
      for (const char* name : {option.shortName, option.longName}) {
        if (name != nullptr) expected.emplace_back(name);
      }
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Candidates({"corvane", command, "-"}), expected) << command;

    for (const tool::Option& option : tool::Options()) {
      // An option without a value text is a plain switch and has nothing to complete.
      if ((option.commands & set) == 0 || option.value == nullptr) continue;
      Lines values;
      switch (option.completion) {
        case tool::ValueCompletion::kNothing: break;
        case tool::ValueCompletion::kWaveFile:
          values = {"-", "B.WAV", "a.wav", "my song.wav", "sub", "take.wave"};
          break;
        case tool::ValueCompletion::kFolder: values = {"sub"}; break;
        // The shell creates out.txt before bash starts, so it is there even for the first query.
        case tool::ValueCompletion::kAnyFile:
          // out.txt is where the test's shell writes what it offers.
          values = {"B.WAV", "a.wav", "my song.wav", "notes.txt", "out.txt", "run.sh", "sub", "take.wave"};
          break;
        case tool::ValueCompletion::kWords:
          // The added bar flushes the last word: "a|b" is read as "a|b|" and gives "a" and "b".
          for (std::string word; const char c : std::string(option.value) + "|") {
            if (c != '|') {
              word += c;
            } else {
              values.push_back(word);
              word.clear();
            }
          }
          std::sort(values.begin(), values.end());
          break;
      }
      for (const char* name : {option.shortName, option.longName}) {
        if (name == nullptr) continue;
        // Both spellings must complete alike, and the message says which one failed.
        EXPECT_EQ(Candidates({"corvane", command, name, ""}), values) << command << " " << name;
      }
    }
  }
}

TEST_F(CompletionTest, OptionsBeforeTheCommandAreSkipped) {
  if (!HaveTool("bash")) GTEST_SKIP() << "bash is not installed";
  EXPECT_EQ(Candidates({"corvane", "-q", "pl"}), Lines{"play"});
  EXPECT_EQ(Candidates({"corvane", "-q", "play", "a"}), Lines{"a.wav"});
  // An option's value is neither the command nor one of its files.
  EXPECT_EQ(Candidates({"corvane", "-j", "4", "pl"}), Lines{"play"});
  // The first a.wav, sub and 1/2 are option values, so only the second a.wav counts as an argument
  // of batch before m.
  EXPECT_EQ(Candidates({"corvane", "batch", "--with", "a.wav", "--into", "sub", "a.wav", "--shard", "1/2", "m"}),
            Lines{"my song.wav"});
}

}  // namespace
}  // namespace corvane::test
