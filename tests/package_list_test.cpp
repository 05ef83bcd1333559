// scripts/packages is the one list of the build's Debian packages: the
// scripts install from it by group, and every list the README and the
// build's messages give is a group of it.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "test_files.h"

namespace corvane::test {
namespace {

const std::filesystem::path kSources = CORVANE_SOURCE_DIR;

std::vector<std::string> Words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// Each group's packages, in the file's order.
std::map<std::string, std::vector<std::string>> Groups() {
  std::istringstream file(ReadAll(kSources / "scripts/packages"));
  std::map<std::string, std::vector<std::string>> groups;
  for (std::string line; std::getline(file, line);) {
    if (line.empty() || line[0] == '#') continue;
    const std::size_t colon = line.find(':');
    EXPECT_NE(colon, std::string::npos) << line;
    if (colon == std::string::npos) continue;
    const std::string name = line.substr(0, colon);
    EXPECT_FALSE(groups.contains(name)) << "group " << name << " twice";
    groups[name] = Words(line.substr(colon + 1));
    EXPECT_FALSE(groups[name].empty()) << name;
  }
  return groups;
}

// A file's text with every run of white space, line ends too, made one space.
std::string Flowed(const std::filesystem::path& path) {
  return std::regex_replace(ReadAll(path), std::regex(R"(\s+)"), " ");
}

// The scripts and the benchmarks' scripts.
std::vector<std::filesystem::path> Scripts() {
  std::vector<std::filesystem::path> scripts;
  for (const char* folder : {"scripts", "bench"}) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(kSources / folder)) {
      if (entry.is_regular_file() && entry.path().filename() != "packages") scripts.push_back(entry.path());
    }
  }
  return scripts;
}

TEST(PackageListTest, EveryListTheReadmeGivesIsItsGroup) {
  const auto groups = Groups();
  const std::string readme = Flowed(kSources / "README.md");
  const std::regex mention(R"(group `([a-z0-9-]+)`: `([^`]+)`)");
  std::size_t mentions = 0;
  for (auto it = std::sregex_iterator(readme.begin(), readme.end(), mention); it != std::sregex_iterator(); ++it) {
    ++mentions;
    const std::string group = (*it)[1];
    ASSERT_TRUE(groups.contains(group)) << "the README names a group scripts/packages lacks: " << group;
    EXPECT_EQ(Words((*it)[2]), groups.at(group)) << "the README's group " << group;
  }
  EXPECT_GT(mentions, 0u);
  // A list of packages that names no group is kept by hand.
  EXPECT_EQ(readme.find("Debian:"), std::string::npos) << "a Debian list in the README names no group";
}

TEST(PackageListTest, ScriptsInstallOnlyGroupsTheListHas) {
  const auto groups = Groups();
  // A call's groups: its words up to the line's end or an operator.
  const std::regex call(R"((need_groups|packages_of)((?: [a-z0-9-]+)+))");
  for (const auto& script : Scripts()) {
    // A call continued over lines is one call.
    const std::string text = std::regex_replace(ReadAll(script), std::regex(R"(\\\n\s*)"), " ");
    if (script.filename() != "lib.sh") {
      EXPECT_EQ(text.find("need_packages"), std::string::npos) << script << " names packages of its own";
    }
    for (auto it = std::sregex_iterator(text.begin(), text.end(), call); it != std::sregex_iterator(); ++it) {
      for (const std::string& group : Words((*it)[2])) {
        EXPECT_TRUE(groups.contains(group)) << script << " takes a group scripts/packages lacks: " << group;
      }
    }
  }
}

// configure's advice ("Debian: libsoxr-dev") names packages the list has.
TEST(PackageListTest, TheBuildsAdviceNamesListedPackages) {
  std::set<std::string> listed;
  for (const auto& [group, packages] : Groups()) listed.insert(packages.begin(), packages.end());
  std::size_t advice = 0;
  for (auto entry = std::filesystem::recursive_directory_iterator(kSources);
       entry != std::filesystem::recursive_directory_iterator(); ++entry) {
    const auto name = entry->path().filename().string();
    // Build trees, outputs and git's own files are not the sources.
    if (entry->is_directory() && (name == "build" || name == "out" || name.starts_with("."))) {
      entry.disable_recursion_pending();
      continue;
    }
    if (!entry->is_regular_file() || (name != "CMakeLists.txt" && entry->path().extension() != ".cmake")) continue;
    const std::string text = Flowed(entry->path());
    const std::regex debian(R"(\(Debian: ([^)]+)\))");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), debian); it != std::sregex_iterator(); ++it) {
      ++advice;
      for (const std::string& package : Words((*it)[1])) {
        EXPECT_TRUE(listed.contains(package)) << entry->path() << " names " << package;
      }
    }
  }
  EXPECT_GT(advice, 0u);
}

}  // namespace
}  // namespace corvane::test
