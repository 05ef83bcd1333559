// The list of NUL-terminated names, three to a pair, and the folders an
// OUTPUT needs, made as mkdir -p makes them.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>
#include <vector>

#include "list/null_pairs.h"
#include "platform/make_folder.h"
#include "test_files.h"

namespace corvane::test {
namespace {

namespace fs = std::filesystem;
using list::NullPairSplitter;

// What SplitAll gathers. Pairs completed before a fault stay in `pairs`, and an empty `fault`
// means the whole list was accepted.
struct Split {
  std::vector<std::vector<std::string>> pairs;
  std::optional<std::string> fault;
};

// Feeds the splitter one byte at a time, so a pair is complete at the NUL of its third name. The
// first fault ends the split, and the bytes after it are not read.
Split SplitAll(const std::string& bytes) {
  Split split;
  NullPairSplitter splitter;
  for (const char byte : bytes) {
    const auto step = splitter.Take(byte);
    if (step == NullPairSplitter::Step::kFault) {
      split.fault = splitter.fault();
      return split;
    }
    if (step == NullPairSplitter::Step::kPair) {
      const list::ListedPair& pair = splitter.pair();
      // Pairs are numbered from 1: the first arrives while `split.pairs` is still empty, so 0 + 1.
      EXPECT_EQ(pair.number, split.pairs.size() + 1);
      split.pairs.push_back({pair.first, pair.second, pair.output});
    }
  }
  // Only the end of the input can show that a pair is short of names or that a name lacks its NUL,
  // so End has the last word.
  split.fault = splitter.End();
  return split;
}

std::string Nul(std::initializer_list<std::string> names) {
  std::string bytes;
  // The NUL is added as a char. As the string literal "\0" it would count as empty and add
  // nothing.
  for (const std::string& name : names) bytes += name + '\0';
  return bytes;
}

TEST(NullPairs, HoldNamesOfAnyBytes) {
  const std::vector<std::string> names = {"voice\tone.wav", "bed.wav", "mixed/voice\tone.wav",
                                          "line\nbreak.wav", "bed.wav", "mixed/line.wav\nmixed/new",
                                          "caf\xe9.wav", "\xff\xfe bed", "# not a comment",
                                          " spaced ", "\r", "mixed/\x01"};
  const std::string list = Nul({names[0], names[1], names[2], names[3], names[4], names[5], names[6], names[7],
                                names[8], names[9], names[10], names[11]});
  const Split split = SplitAll(list);
  EXPECT_EQ(split.fault, std::nullopt);
  // An ASSERT, because the loop below indexes four pairs and would run past the end of a shorter
  // result. Name 7, for example, is looked up as pairs[2][1].
  ASSERT_EQ(split.pairs.size(), 4u);
  for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(split.pairs[i / 3][i % 3], names[i]) << i;
}

struct RefusedList {
  const char* name;
  std::string bytes;
  std::string fault;
};

TEST(NullPairs, RefuseWhatIsNotAListOfPairs) {
  // The number in a message is that of the pair being read. Five names make one whole pair and two
  // names of the next, hence "pair 2" and "after 2 of its 3 names". In the case of two NULs the
  // extra one ends an empty FIRST of pair 2.
  const RefusedList cases[] = {
      {"one name short", Nul({"a", "b", "c", "d", "e"}), "pair 2: the list ends after 2 of its 3 names"},
      {"one name over", Nul({"a", "b", "c", "d"}), "pair 2: the list ends after 1 of its 3 names"},
      {"last name unterminated", Nul({"a", "b"}) + "c",
       "pair 1: its OUTPUT is not ended by a NUL: the list was cut short, or its names are not NUL-terminated"},
      {"a list of lines", "a.wav\tbed.wav\tout.wav\n",
       "pair 1: its FIRST is not ended by a NUL: the list was cut short, or its names are not NUL-terminated"},
      {"an empty name", Nul({"a", "b", "c", "d", "", "f"}), "pair 2: SECOND: an empty name is not a file"},
      {"two NULs at the end", Nul({"a", "b", "c"}) + '\0', "pair 2: FIRST: an empty name is not a file"},
      {"standard input", Nul({"a", "b", "-"}), "pair 1: OUTPUT: - is no file in a list; name the file"},
      {"a name past the bound", Nul({"a", "b", std::string(70000, 'x')}), "pair 1: longer than 65536 bytes"},
  };
  // `fault` is an optional, and an empty one equals no string, so a list that is wrongly accepted
  // fails here too.
  for (const RefusedList& c : cases) EXPECT_EQ(SplitAll(c.bytes).fault, c.fault) << c.name;
}

TEST(NullPairs, AnEmptyListHoldsNoPairs) {
  const Split split = SplitAll("");
  EXPECT_TRUE(split.pairs.empty());
  EXPECT_EQ(split.fault, std::nullopt);
}

TEST(NullPairs, TakeNothingAfterAFault) {
  NullPairSplitter splitter;
  EXPECT_EQ(splitter.Take('\0'), NullPairSplitter::Step::kFault);
  // These bytes would make a good pair in a fresh splitter. Here each gives kFault again, and End
  // still tells the first fault.
  for (const char byte : Nul({"a", "b", "c"})) EXPECT_EQ(splitter.Take(byte), NullPairSplitter::Step::kFault);
  EXPECT_EQ(splitter.End(), "pair 1: FIRST: an empty name is not a file");
}

platform::Argument ArgumentOf(const fs::path& path) { return platform::ArgumentFromName(path.c_str()); }

TEST(MakeFolderOf, MakesEveryMissingFolderOfAnOutput) {
  TempDir dir;
  const fs::path output = dir.path() / "mixed" / "tab\there" / "caf\xe9" / "v.wav";
  EXPECT_EQ(platform::MakeFolderOf(ArgumentOf(output)), std::nullopt);
  EXPECT_TRUE(fs::is_directory(output.parent_path()));
  // Only the folders are made; the last part of the path is left for whoever writes the file.
  EXPECT_FALSE(fs::exists(output));
  EXPECT_EQ(platform::MakeFolderOf(ArgumentOf(output)), std::nullopt);  // there already
  EXPECT_EQ(platform::MakeFolderOf({"v.wav", u"v.wav"}), std::nullopt);  // in the current folder
}

TEST(MakeFolderOf, ShardsMakeOneFolderAtOnce) {
  TempDir dir;
  // Sized before the threads start, so each thread writes its own element and no lock is needed.
  std::vector<std::optional<std::string>> results(8);
  {
    // The jthreads join when this block closes, so the results are complete before they are read
    // below.
    std::vector<std::jthread> shards;
    for (std::size_t i = 0; i < results.size(); ++i) {
      shards.emplace_back([&, i] {
        results[i] = platform::MakeFolderOf(ArgumentOf(dir.path() / "a" / "b" / "c" / "d" / std::to_string(i)));
      });
    }
  }
  // The message is evaluated only when the check fails, and then `result` holds a string, so
  // dereferencing it is valid.
  for (const auto& result : results) EXPECT_EQ(result, std::nullopt) << *result;
  EXPECT_TRUE(fs::is_directory(dir.path() / "a" / "b" / "c" / "d"));
}

TEST(MakeFolderOf, NamesTheFolderItCannotMake) {
  TempDir dir;
  // A plain file stands where a folder is needed, so neither it nor anything below it can be made
  // a folder. The messages use the short spelling given as the Argument's first member, not the
  // full path in its second.
  const fs::path file = dir.Write("taken", "");
  const fs::path output = file / "sub" / "v.wav";
  EXPECT_EQ(platform::MakeFolderOf({"taken/sub/v.wav", Utf16(output)}),
            "cannot make the folder taken/sub: Not a directory");
  EXPECT_EQ(platform::MakeFolder({"taken", Utf16(file)}), "cannot make the folder taken: Not a directory");
}

}  // namespace
}  // namespace corvane::test
