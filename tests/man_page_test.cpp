// The manual page corvane(1) as the build makes it: clean for groff, and
// naming the commands the tool itself lists.
#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <set>
#include <sstream>

#include "cli/options.h"
#include "test_files.h"
#include "tool_run.h"

namespace corvane::test {
namespace {

const std::filesystem::path kPage = BuiltFile(CORVANE_MAN_PAGE);

class ManPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveTool("groff")) GTEST_SKIP() << "groff is not installed";
  }

  // The page as a terminal shows it, without bold or underline.
  Bytes Rendered() {
    EXPECT_TRUE(Shell("groff -man -Tascii -P-cbou '" + kPage.string() + "' >'" + (dir.path() / "page.txt").string() +
                      "' 2>/dev/null"));
    return ReadAll(dir.path() / "page.txt");
  }

  // The lines of one section: from its heading to the next.
  std::vector<std::string> Section(const std::string& heading) {
    std::istringstream page(Rendered());
    std::vector<std::string> lines;
    bool inside = false;
    for (std::string line; std::getline(page, line);) {
      const bool isHeading = !line.empty() && line[0] != ' ';
      if (isHeading) inside = line == heading;
      if (inside && !isHeading) lines.push_back(line);
    }
    return lines;
  }

  // The first group of `pattern` in each line of a section that has it.
  std::set<std::string> Matches(const std::string& heading, const std::regex& pattern) {
    std::set<std::string> found;
    for (const std::string& line : Section(heading)) {
      std::smatch match;
      if (std::regex_search(line, match, pattern)) found.insert(match[1]);
    }
    return found;
  }

  TempDir dir;
};

TEST_F(ManPageTest, GroffWarnsOfNothing) {
  const auto messages = dir.path() / "groff.txt";
  EXPECT_TRUE(Shell("groff -man -ww -z '" + kPage.string() + "' 2>'" + messages.string() + "'"));
  EXPECT_EQ(ReadAll(messages), "");
}

TEST_F(ManPageTest, SynopsisAndCommandsNameTheCommandsHelpLists) {
  const std::set<std::string> help = CommandsInHelp();
  ASSERT_EQ(help, (std::set<std::string>{"write", "play", "info", "batch"}));

  EXPECT_EQ(Matches("SYNOPSIS", std::regex("^ +corvane ([a-z]+)")), help);
  // Each command's entry starts at the section's indent; its text is deeper.
  EXPECT_EQ(Matches("COMMANDS", std::regex("^ {7}([a-z]+)( |$)")), help);
}

// The bracketed options of each "corvane COMMAND" line in `lines`, a line
// wrapped under the command's name taken as one with the line it goes on.
std::vector<std::string> Synopses(const std::vector<std::string>& lines) {
  std::vector<std::string> synopses;
  const std::regex start(R"(^ *(usage: )?corvane ([a-z]+))");
  const std::regex bracket(R"(\[[^\]]+\])");
  bool within = false;
  for (const std::string& line : lines) {
    std::smatch match;
    if (std::regex_search(line, match, start)) {
      synopses.push_back(match[2].str() + ":");
      within = true;
    } else if (line.empty()) {
      within = false;
    }
    if (!within) continue;
    for (auto it = std::sregex_iterator(line.begin(), line.end(), bracket); it != std::sregex_iterator(); ++it) {
      synopses.back() += " " + it->str();
    }
  }
  return synopses;
}

TEST_F(ManPageTest, SynopsisGivesTheOptionsOfTheHelpsUsage) {
  std::istringstream help(RunTool(dir.path(), "--help").out);
  std::vector<std::string> usage;
  // Without the column of what each form does.
  for (std::string line; std::getline(help, line) && !line.empty();) {
    if (!line.starts_with(std::string(43, ' '))) {
      usage.push_back(std::regex_replace(line, std::regex("(\\S) {2,}\\S.*$"), "$1"));
    }
  }
  EXPECT_EQ(Synopses(Section("SYNOPSIS")), Synopses(usage));
}

// Each option of the tool's table has its entry, and no other option does.
TEST_F(ManPageTest, OptionsAreTheToolsOptions) {
  std::set<std::string> expected;
  for (const tool::Option& option : tool::Options()) {
    expected.insert(tool::OptionLabel(option) + (option.word != nullptr ? std::string(", ") + option.word : ""));
  }
  EXPECT_EQ(Matches("OPTIONS", std::regex("^ {7}(-.*)$")), expected);
}

// Bold and italic marks that the page source misplaced show as they are.
TEST_F(ManPageTest, NoMarkupIsLeftInTheText) {
  const std::regex leftOver(R"((^|[^A-Za-z0-9\\])[*_][A-Za-z0-9][^ ]*[*_]($|[^A-Za-z0-9]))");
  std::istringstream page(Rendered());
  for (std::string line; std::getline(page, line);) EXPECT_FALSE(std::regex_search(line, leftOver)) << line;
}

TEST_F(ManPageTest, CoversWhatAUserNeeds) {
  for (const char* heading : {"WHAT IS MIXED", "OUTPUT PATHS", "KEYS", "EXIT STATUS", "ENVIRONMENT"}) {
    EXPECT_FALSE(Section(heading).empty()) << heading;
  }
  std::string environment;
  for (const std::string& line : Section("ENVIRONMENT")) environment += line;
  EXPECT_NE(environment.find("ALSA_CONFIG_PATH"), std::string::npos);
}

// The files the reader refuses, one of each reason it gives in words (a
// file it cannot open or read is told in the system's words instead).
struct RefusedFile {
  const char* name;
  Bytes file;
  std::uint64_t sparseZeros = 0;  // written after `file` as a hole
};

std::vector<RefusedFile> RefusedFiles() {
  const Bytes format = Chunk("fmt ", FormatBody(1, 8000, 16));
  const Bytes good = Riff(format + Chunk("data", Pattern(100)));
  const std::uint64_t overABlock = (std::uint64_t{1} << 32) + 100;
  Bytes rf64 = Riff64(Chunk("fmt ", FormatBody(1, 8000, 16)), "");
  rf64.replace(12 + 8, 16, Le64(rf64.size() - 8 + overABlock) + Le64(overABlock));  // the ds64 chunk's sizes
  return {
      {"Empty", ""},
      {"NotWave", good.substr(0, 8) + "AVI " + good.substr(12)},
      {"BigEndian", "RIFX" + good.substr(4)},
      {"CutInsideFormat", good.substr(0, 30)},
      {"NoFormat", Riff(Chunk("data", Pattern(100)))},
      {"Float", Riff(Chunk("fmt ", FormatBody(1, 8000, 32, 3)) + Chunk("data", Pattern(100)))},
      {"ALaw", Riff(Chunk("fmt ", FormatBody(1, 8000, 8, 6)) + Chunk("data", Pattern(100)))},
      {"ExtensibleWithoutItsSubFormat",
       Riff(Chunk("fmt ", FormatBody(2, 8000, 16, 0xFFFE, Le16(0))) + Chunk("data", Pattern(100)))},
      {"ExtensibleFloat",
       Riff(Chunk("fmt ", ExtensibleFormatBody(2, 8000, 32, 32, 3, 3)) + Chunk("data", Pattern(100)))},
      {"Rf64LongerThanABlock", rf64, overABlock},
  };
}

// The page's list of what is refused is what the reader refuses: every
// refusal `corvane info` gives is in it, and nothing else is.
TEST_F(ManPageTest, ItsListOfRefusalsIsWhatTheReaderRefuses) {
  // The section's bullets, each with the lines that carry it on.
  std::vector<std::string> bullets;
  const std::regex bullet(R"(^ +o +(.*))");
  for (const std::string& line : Section("WHAT IS MIXED")) {
    std::smatch start;
    if (std::regex_match(line, start, bullet)) {
      bullets.push_back(start[1]);
    } else if (!bullets.empty()) {
      bullets.back() += " " + std::regex_replace(line, std::regex("^ +"), "");
    }
  }
  // An item of the list starts with a refusal in quotes; `...` stands for
  // the part that names the file's own numbers or format.
  std::vector<std::pair<std::string, std::regex>> listed;
  for (const std::string& text : bullets) {
    std::smatch quoted;
    if (!std::regex_search(text, quoted, std::regex(R"(^\"([^\"]+)\")"))) continue;
    std::string pattern;
    for (const char c : std::string(quoted[1])) {
      pattern += std::string(std::strchr(".()[]{}*+?^$|\\", c) != nullptr ? "\\" : "") + c;
    }
    pattern = std::regex_replace(pattern, std::regex(R"(\\\.\\\.\\\.)"), ".*");
    listed.emplace_back(quoted[1], std::regex(pattern));
  }
  ASSERT_FALSE(listed.empty());

  std::set<std::string> matched;
  for (const RefusedFile& refused : RefusedFiles()) {
    TempDir files;
    if (refused.sparseZeros > 0) {
      if (const auto error = files.WriteSparse("in.wav", refused.file, refused.sparseZeros)) {
        GTEST_SKIP() << "no room for a sparse file: " << error.message();
      }
    } else {
      files.Write("in.wav", refused.file);
    }
    const Outcome outcome = RunTool(files.path(), "info in.wav");
    std::smatch verdict;
    ASSERT_TRUE(std::regex_search(outcome.out, verdict, std::regex("Verdict +: refused: ([^;\\n]+)")))
        << refused.name << ": " << outcome.out;
    const std::string reason = verdict[1];
    bool found = false;
    for (const auto& [words, pattern] : listed) {
      if (std::regex_match(reason, pattern)) {
        matched.insert(words);
        found = true;
      }
    }
    EXPECT_TRUE(found) << refused.name << ": \"" << reason << "\" is not in the page's list";
  }
  for (const auto& [words, pattern] : listed) {
    EXPECT_TRUE(matched.count(words)) << "the page lists \"" << words << "\", which the reader never says";
  }
}

}  // namespace
}  // namespace corvane::test
