// The ledger of how each output was made: a rerun trusts an output only
// when its inputs, options and bytes are those it noted, across processes
// that share one ledger and through a crash that cut a record.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>
#include <vector>

#include "ledger/made_ledger.h"
#include "test_files.h"

namespace corvane::ledger {
void PrintTo(Verdict verdict, std::ostream* out) {
  constexpr const char* kNames[] = {"up to date", "unknown", "unmixed", "changed"};
  *out << kNames[static_cast<int>(verdict)];
}
}  // namespace corvane::ledger

namespace corvane::test {
namespace {

namespace fs = std::filesystem;
using ledger::MadeFrom;
using ledger::MadeLedger;
using ledger::Verdict;

platform::Argument ArgumentOf(const fs::path& path) { return platform::ArgumentFromName(path.c_str()); }

std::unique_ptr<MadeLedger> OpenLedger(const fs::path& folder, const std::string& tag = "shard") {
  std::string error;
  auto ledger = MadeLedger::Open(ArgumentOf(folder), tag, error);
  EXPECT_NE(ledger, nullptr) << error;
  return ledger;
}

// Changes what `path` holds, where a change in the same clock tick would
// leave its times as they were: until the system tells a new version.
void Rewrite(const fs::path& path, const std::string& contents) {
  const auto before = platform::VersionOf(path);
  for (int tries = 0; tries < 1000 && platform::VersionOf(path) == before; ++tries) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << contents;
    if (platform::VersionOf(path) == before) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_NE(platform::VersionOf(path), before) << path;
}

// A pair's files in a folder of its own, and the ledger beside them.
struct Batch {
  TempDir dir;
  fs::path first = dir.Write("voice.wav", "first");
  fs::path second = dir.Write("bed.wav", "second");
  fs::path output = dir.Write("mixed.wav", "mix");
  fs::path folder = dir.path() / "made";
  std::uint64_t options = ledger::OptionsDigest("convert=0");

  MadeFrom From() const { return ledger::MadeFromNow(first, second, options).value(); }

  void Made(bool mixed = true, const std::string& tag = "shard") {
    auto ledger = OpenLedger(folder, tag);
    ASSERT_TRUE(ledger->Note(output, From(), mixed)) << ledger->error();
    ASSERT_TRUE(ledger->Flush()) << ledger->error();
  }

  Verdict Judged() const { return OpenLedger(folder)->Judge(output, From()); }
};

TEST(MadeLedger, TrustsAnOutputOnlyOnceNoted) {
  Batch batch;
  EXPECT_EQ(batch.Judged(), Verdict::kUnknown);  // made by hand, or by a tool before the ledger
  batch.Made();
  EXPECT_EQ(batch.Judged(), Verdict::kUpToDate);
}

TEST(MadeLedger, AnUnmixedOutputIsNeverUpToDate) {
  Batch batch;
  batch.Made(/*mixed=*/false);
  EXPECT_EQ(batch.Judged(), Verdict::kUnmixed);
}

// The user follows the advice of an unmixed pair and reruns with the
// conversion: the pair is made again, then trusted under the new options only.
TEST(MadeLedger, AChangedOptionMakesTheOutputStale) {
  Batch batch;
  batch.Made(/*mixed=*/false);
  batch.options = ledger::OptionsDigest("convert=1");
  EXPECT_EQ(batch.Judged(), Verdict::kUnmixed);
  Rewrite(batch.output, "the real mix");
  batch.Made();
  EXPECT_EQ(batch.Judged(), Verdict::kUpToDate);
  batch.options = ledger::OptionsDigest("convert=0");
  EXPECT_EQ(batch.Judged(), Verdict::kChanged);
}

struct ChangeCase {
  const char* name;
  std::function<void(Batch&)> change;
};

TEST(MadeLedger, AnyChangeToWhatTheOutputIsMadeOfMakesItStale) {
  const ChangeCase cases[] = {
      {"FIRST rewritten, same size", [](Batch& b) { Rewrite(b.first, "FIRST"); }},
      {"FIRST grown", [](Batch& b) { Rewrite(b.first, "first, longer"); }},
      {"SECOND rewritten", [](Batch& b) { Rewrite(b.second, "SECOND"); }},
      {"SECOND replaced by a copy with its times",
       [](Batch& b) {
         const fs::path copy = b.dir.Write("copy.wav", "second");
         fs::last_write_time(copy, fs::last_write_time(b.second));
         fs::rename(copy, b.second);
       }},
      {"FIRST written back to its old time",
       [](Batch& b) {
         const auto time = fs::last_write_time(b.first);
         Rewrite(b.first, "tsrif");
         fs::last_write_time(b.first, time);
       }},
      {"another FIRST of the same bytes", [](Batch& b) { b.first = b.dir.Write("other.wav", "first"); }},
      {"another option", [](Batch& b) { b.options = ledger::OptionsDigest("convert=1"); }},
      {"output edited", [](Batch& b) { Rewrite(b.output, "edit"); }},
      {"output removed", [](Batch& b) { fs::remove(b.output); }},
      {"output replaced, then its old time given back",
       [](Batch& b) {
         const auto time = fs::last_write_time(b.output);
         fs::rename(b.dir.Write("new.wav", "mix"), b.output);
         fs::last_write_time(b.output, time);
       }},
  };
  for (const ChangeCase& c : cases) {
    Batch batch;
    batch.Made();
    c.change(batch);
    EXPECT_EQ(batch.Judged(), Verdict::kChanged) << c.name;
  }
}

fs::path OnlyJournal(const fs::path& folder) {
  std::vector<fs::path> journals;
  for (const auto& entry : fs::directory_iterator(folder)) journals.push_back(entry.path());
  EXPECT_EQ(journals.size(), 1u);
  return journals.at(0);
}

// Shards on several machines: processes that each write a journal of their
// own into the shared folder, at the same time, and every later run reads
// them all.
TEST(MadeLedger, ShardsShareOneFolder) {
  TempDir dir;
  const fs::path second = dir.Write("bed.wav", "bed");
  const fs::path folder = dir.path() / "made";
  constexpr int kShards = 4;
  constexpr int kPairs = 400;
  std::vector<fs::path> outputs;
  for (int i = 0; i < kPairs; ++i) {
    dir.Write("in" + std::to_string(i), std::to_string(i));
    outputs.push_back(dir.Write("out" + std::to_string(i), "mix " + std::to_string(i)));
  }
  const auto from = [&](int i) {
    return ledger::MadeFromNow(dir.path() / ("in" + std::to_string(i)), second, 7).value();
  };
  std::vector<pid_t> shards;
  for (int k = 0; k < kShards; ++k) {
    const pid_t shard = fork();
    ASSERT_GE(shard, 0);
    if (shard == 0) {
      std::string error;
      auto ledger = MadeLedger::Open(ArgumentOf(folder), "shard " + std::to_string(k), error);
      bool noted = ledger != nullptr;
      for (int i = k; noted && i < kPairs; i += kShards) noted = ledger->Note(outputs[i], from(i), true);
      _exit(noted && ledger->Flush() ? 0 : 1);
    }
    shards.push_back(shard);
  }
  for (const pid_t shard : shards) {
    int status = 0;
    ASSERT_EQ(waitpid(shard, &status, 0), shard);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  int journals = 0;
  for (const auto& entry : fs::directory_iterator(folder)) journals += entry.path().extension() == ".made";
  EXPECT_EQ(journals, kShards);
  const auto rerun = OpenLedger(folder);
  EXPECT_EQ(rerun->known(), static_cast<std::size_t>(kPairs));
  for (int i = 0; i < kPairs; ++i) EXPECT_TRUE(rerun->UpToDate(outputs[i], from(i))) << i;
}

TEST(MadeLedger, ThreadsOfOneProcessNoteAtOnce) {
  TempDir dir;
  const fs::path first = dir.Write("voice.wav", "v");
  const fs::path folder = dir.path() / "made";
  constexpr int kThreads = 8;
  constexpr int kEach = 250;
  {
    auto ledger = OpenLedger(folder);
    std::vector<std::jthread> workers;
    for (int t = 0; t < kThreads; ++t) {
      workers.emplace_back([&, t] {
        for (int i = 0; i < kEach; ++i) {
          EXPECT_TRUE(ledger->Note(dir.path() / ("out" + std::to_string(t * kEach + i)),
                                   ledger::MadeFromNow(first, first, 0).value(), false));
        }
      });
    }
    workers.clear();
    EXPECT_TRUE(ledger->Flush());
  }
  const auto rerun = OpenLedger(folder);
  EXPECT_EQ(rerun->known(), static_cast<std::size_t>(kThreads * kEach));
  EXPECT_EQ(rerun->Judge(dir.path() / "out1999", ledger::MadeFromNow(first, first, 0).value()), Verdict::kUnmixed);
}

// A later run that made an output again wins over the record of the run
// before, whichever journal is read first, and where the file system keeps
// times too coarse to tell the two writes apart.
TEST(MadeLedger, TheNewestRecordOfAnOutputCounts) {
  Batch batch;
  batch.Made(true, "first run");
  const auto time = fs::last_write_time(batch.output);
  Rewrite(batch.output, "mixed again");
  fs::last_write_time(batch.output, time);
  batch.options = ledger::OptionsDigest("gain=2");
  batch.Made(true, "second run");
  EXPECT_EQ(batch.Judged(), Verdict::kUpToDate);
  batch.options = ledger::OptionsDigest("convert=0");
  EXPECT_EQ(batch.Judged(), Verdict::kChanged);
}

// Noted outputs 0 to 9; the journal's bytes are then harmed by `harm`.
struct Harmed {
  TempDir dir;
  fs::path first = dir.Write("voice.wav", "v");
  fs::path folder = dir.path() / "made";
  MadeFrom from = ledger::MadeFromNow(first, first, 0).value();

  explicit Harmed(const std::function<void(const fs::path&)>& harm) {
    auto ledger = OpenLedger(folder);
    for (int i = 0; i < 10; ++i) ledger->Note(Output(i), from, true);
    EXPECT_TRUE(ledger->Flush());
    harm(OnlyJournal(folder));
  }
  fs::path Output(int i) const { return dir.Write("out" + std::to_string(i), "o" + std::to_string(i)); }
  std::vector<bool> Trusted() const {
    std::vector<bool> trusted;
    const auto ledger = OpenLedger(folder);
    for (int i = 0; i < 10; ++i) trusted.push_back(ledger->UpToDate(dir.path() / ("out" + std::to_string(i)), from));
    return trusted;
  }
};

TEST(MadeLedger, ACrashCostsNoMoreThanItsLastRecord) {
  const std::vector<bool> all(10, true);
  std::vector<bool> butTheLast = all;
  butTheLast.back() = false;
  EXPECT_EQ(Harmed([](const fs::path& j) { fs::resize_file(j, fs::file_size(j) - 3); }).Trusted(), butTheLast);
  EXPECT_EQ(Harmed([](const fs::path& j) { fs::resize_file(j, fs::file_size(j) - 60); }).Trusted(), butTheLast);
  // What a power cut leaves: the size written, the bytes not.
  EXPECT_EQ(Harmed([](const fs::path& j) { std::ofstream(j, std::ios::app) << std::string(300, '\0'); }).Trusted(),
            all);
  EXPECT_EQ(Harmed([](const fs::path& j) { std::ofstream(j, std::ios::app) << std::string("\x40\0\0\0garbage", 11); }).Trusted(),
            all);
  EXPECT_EQ(Harmed([](const fs::path& j) { fs::resize_file(j, 5); }).Trusted(), std::vector<bool>(10, false));
}

// A shard killed while it notes, as a scheduler ends a task past its time.
TEST(MadeLedger, AKilledShardLeavesWhatItNoted) {
  TempDir dir;
  const fs::path first = dir.Write("voice.wav", "v");
  const fs::path output = dir.Write("out.wav", "o");
  const fs::path folder = dir.path() / "made";
  const pid_t shard = fork();
  ASSERT_GE(shard, 0);
  if (shard == 0) {
    std::string error;
    auto ledger = MadeLedger::Open(ArgumentOf(folder), "killed", error);
    const MadeFrom from = ledger::MadeFromNow(first, first, 0).value();
    for (std::uint64_t i = 0;; ++i) ledger->Note(i == 0 ? output : dir.path() / std::to_string(i), from, true);
  }
  for (int waits = 0; waits < 5000; ++waits) {
    std::error_code ignored;
    if (fs::exists(folder) && !fs::is_empty(folder) && fs::file_size(OnlyJournal(folder), ignored) > 100000) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(kill(shard, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(waitpid(shard, &status, 0), shard);
  const auto ledger = OpenLedger(folder);
  // Records run to about a hundred bytes with the test folder's names.
  EXPECT_GT(ledger->known(), 100u);
  EXPECT_TRUE(ledger->UpToDate(output, ledger::MadeFromNow(first, first, 0).value()));
}

TEST(MadeLedger, NothingAfterADamagedRecordIsTrusted) {
  const std::vector<bool> trusted = Harmed([](const fs::path& journal) {
    std::fstream file(journal, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(8 + 4 + 5);  // into the first record's inputs digest
    file.put('\x7f');
  }).Trusted();
  EXPECT_EQ(trusted, std::vector<bool>(10, false));
}

TEST(MadeLedger, OutputsOfAnyNameAreKeptApart) {
  TempDir dir;
  const fs::path first = dir.Write("voice.wav", "v");
  const std::vector<std::string> names = {"tab\there.wav", "new\nline.wav", "caf\xe9.wav", "\xff\xfe", "a",
                                          "a.wav", "a.wav\n", " a.wav"};
  const MadeFrom from = ledger::MadeFromNow(first, first, 0).value();
  {
    auto ledger = OpenLedger(dir.path() / "made");
    for (std::size_t i = 0; i + 1 < names.size(); ++i) {
      EXPECT_TRUE(ledger->Note(dir.Write(names[i], "o" + std::to_string(i)), from, true));
    }
    EXPECT_TRUE(ledger->Flush());
  }
  const auto ledger = OpenLedger(dir.path() / "made");
  for (std::size_t i = 0; i + 1 < names.size(); ++i) EXPECT_TRUE(ledger->UpToDate(dir.path() / names[i], from));
  EXPECT_EQ(ledger->Judge(dir.Write(names.back(), "o"), from), Verdict::kUnknown);
}

// What a FIFO or a device holds has no version to compare.
TEST(MadeLedger, OnlyRegularFilesAreJudged) {
  Batch batch;
  const fs::path fifo = batch.dir.path() / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(ledger::MadeFromNow(fifo, batch.second, 0), std::nullopt);
  EXPECT_EQ(ledger::MadeFromNow(batch.first, batch.dir.path(), 0), std::nullopt);
  batch.output = fifo;
  batch.Made();
  EXPECT_EQ(batch.Judged(), Verdict::kChanged);
}

TEST(MadeLedger, ARunThatNotesNothingWritesNothing) {
  TempDir dir;
  const fs::path folder = dir.path() / "made";
  auto ledger = OpenLedger(folder);
  EXPECT_EQ(ledger->Judge(dir.Write("out.wav", "o"), {}), Verdict::kUnknown);
  EXPECT_TRUE(ledger->Flush());
  EXPECT_FALSE(fs::exists(folder));
}

TEST(MadeLedger, FilesThatAreNoJournalsTellOfNothing) {
  Batch batch;
  batch.Made();
  std::ofstream(batch.folder / "notes.txt") << "not a journal";
  std::ofstream(batch.folder / "future.made") << "CVMADE9\nwhatever";
  fs::create_directory(batch.folder / "folder.made");
  EXPECT_EQ(batch.Judged(), Verdict::kUpToDate);
  EXPECT_EQ(OpenLedger(batch.folder)->known(), 1u);
}

// The folder was free when the ledger was read, and a file took its name since.
TEST(MadeLedger, AJournalThatCannotBeMadeIsToldOnce) {
  Batch batch;
  auto ledger = OpenLedger(batch.folder);
  batch.dir.Write("made", "");
  EXPECT_FALSE(ledger->Note(batch.output, batch.From(), true));
  EXPECT_EQ(ledger->error(), "cannot make the folder " + batch.folder.string() + ": Not a directory");
  EXPECT_FALSE(ledger->Note(batch.output, batch.From(), true));
  EXPECT_FALSE(ledger->Flush());
}

TEST(MadeLedger, AFolderThatIsAFileCannotBeRead) {
  Batch batch;
  for (const ledger::Reading reading : {ledger::Reading::Journals, ledger::Reading::FolderOnly}) {
    for (const fs::path& folder : {batch.first, batch.first / "made"}) {
      std::string error;
      EXPECT_EQ(MadeLedger::Open(ArgumentOf(folder), "shard", error, reading), nullptr);
      EXPECT_EQ(error, "cannot read the ledger " + folder.string() + ": Not a directory");
    }
  }
}

// A run without --update judges nothing, so it need not read what every
// earlier run noted; what it notes is there for the next run that judges.
TEST(MadeLedger, ARunThatDoesNotJudgeReadsNoJournalAndStillNotes) {
  Batch batch;
  batch.Made();
  const fs::path other = batch.dir.Write("other.wav", "mix");
  {
    std::string error;
    auto noting = MadeLedger::Open(ArgumentOf(batch.folder), "shard", error, ledger::Reading::FolderOnly);
    ASSERT_NE(noting, nullptr) << error;
    EXPECT_EQ(noting->known(), 0u);
    ASSERT_TRUE(noting->Note(other, ledger::MadeFromNow(batch.first, batch.second, batch.options).value(), true));
    ASSERT_TRUE(noting->Flush()) << noting->error();
  }
  const auto rerun = OpenLedger(batch.folder);
  EXPECT_EQ(rerun->known(), 2u);
  EXPECT_EQ(rerun->Judge(batch.output, batch.From()), Verdict::kUpToDate);
  EXPECT_EQ(rerun->Judge(other, batch.From()), Verdict::kUpToDate);
}

}  // namespace
}  // namespace corvane::test
