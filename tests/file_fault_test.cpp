// Files that fail: every file call of a load, a save, the whole job and
// the tool's write failed in turn (an open, a read or a write that stops halfway, a flush or
// a close that reports an error), files cut at every byte, inputs that
// cannot be read, and folders that vanish. Loaded bytes stay valid, and an
// output is either whole or not there (an older file left as it was).
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "cli/command_line.h"
#include "corvane.h"
#include "job/mix_job.h"
#include "resource_faults.h"
#include "test_device.h"

namespace corvane::test {
namespace {

class FileFaultTest : public ResourceFaultTest {
 protected:
  FileFaultTest() : ResourceFaultTest(Resource::Files) {}
};

const Bytes kFormat = Chunk("fmt ", FormatBody(2, 22050, 16));
// Larger than the reader's buffer, so a read goes straight into the block.
const Bytes kFirstChunk = Pattern(9000, 1);
const Bytes kSecondChunk = Pattern(1001, 2);

TEST_P(FileFaultTest, LoadKeepsTheWholeFileOrNothing) {
  const std::u16string name = Utf16(dir.Write(
      "in.wav", Riff(kFormat + Chunk("LIST", Pattern(26)) + Chunk("data", kFirstChunk) + Chunk("data", kSecondChunk))));
  const Bytes all = kFirstChunk + kSecondChunk;
  for (long n = 1; n < kLimit; ++n) {
    TestOutput output;
    bool reached;
    {
      CWaveSound sound;
      int result = -1;
      reached = Fail(n, [&] { result = sound.Load(name.c_str()); });
      EXPECT_TRUE(result == 0 || result == 1) << n;
      // A read that failed is a file that could not be read, never a shorter one.
      EXPECT_TRUE(Samples(sound).empty() || Samples(sound) == all) << n << ": " << sound.sampleBytes << " bytes";
      EXPECT_EQ(sound.ReadError() != 0, sound.samples == nullptr && result == 0 && output.OpenDevices() == 0 &&
                                            sound.ReadError() == EIO)
          << n;
      if (!reached) {
        EXPECT_EQ(Samples(sound), all);
      }
    }
    EXPECT_EQ(output.OpenDevices(), 0) << n;
    if (!reached || HasFailure()) break;
  }
  Report("Load");
}

TEST_P(FileFaultTest, SaveWritesTheWholeFileOrLeavesTheOldOne) {
  TestOutput output;
  SaveFailingInTurn(CanonicalWave(2, 22050, 8, kSecondChunk));
}

TEST_P(FileFaultTest, WriteJobLeavesAWholeFileOrTheOldOne) {
  const MixingJob job(dir);
  const auto outPath = dir.path() / "out.wav";
  for (long n = 1; n < kLimit; ++n) {
    TestOutput output;
    dir.Write("out.wav", job.old);
    int result = 0;
    const bool reached =
        Fail(n, [&] { result = CorvaneWrite(job.first.c_str(), job.second.c_str(), job.out.c_str()); });
    EXPECT_EQ(result, 999);
    // A first file that failed to read is written as one that failed to open.
    const Bytes out = ReadAll(outPath);
    EXPECT_TRUE(out == job.old || out == job.unopened || out == job.Mix(3000)) << n << ": " << out.size() << " bytes";
    EXPECT_EQ(Names(dir.path()), (std::set<std::string>{"first.wav", "second.wav", "out.wav"})) << n;
    EXPECT_EQ(output.OpenDevices(), 0) << n;
    if (!reached) {
      EXPECT_EQ(out, job.Mix(3000));
    }
    if (!reached || HasFailure()) break;
  }
  Report("CorvaneWrite");
}

// Which input a failed read hit, and what the job kept of each sound.
TEST_P(FileFaultTest, ReadErrorsInEitherInputKeepNothingOfThatInput) {
  const MixingJob files(dir);
  int firstUnread = 0, secondUnread = 0;
  for (long n = 1; n < kLimit; ++n) {
    TestOutput output;
    std::optional<MixJob> job;
    const bool reached = Fail(n, [&] { job.emplace(files.first.c_str(), files.second.c_str()); });
    if (job->Found(Problem::FirstCannotRead)) {
      ++firstUnread;
      EXPECT_EQ(job->first().samples, nullptr) << n;
    }
    if (job->Found(Problem::SecondCannotRead)) {
      ++secondUnread;
      EXPECT_EQ(job->second().samples, nullptr) << n;
    }
    if (job->first().samples != nullptr) {
      EXPECT_EQ(Samples(job->first()), files.firstData) << n;
    }
    job.reset();
    if (!reached || HasFailure()) break;
  }
  // The read of each file's headers and samples, and the one that finds its end.
  EXPECT_GE(firstUnread, 2);
  EXPECT_GE(secondUnread, 2);
  Report("MixJob");
}

// The real command line, as a shell runs it, with the job's file calls failing in turn.
TEST_P(FileFaultTest, ToolSaysWhichFileFailedAndExitsByWhatWentOut) {
  const MixingJob files(dir);
  const std::string first = (dir.path() / "first.wav").string();
  const std::string second = (dir.path() / "second.wav").string();
  const auto outPath = dir.path() / "out.wav";
  const std::string readError = ": " + std::string(std::strerror(EIO)) + "\n";
  int firstUnread = 0, secondUnread = 0;
  for (long n = 1; n < kLimit; ++n) {
    dir.Write("out.wav", files.old);
    std::vector<std::string> words{"corvane", "write", first, second, outPath.string()};
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    const auto arguments = platform::Arguments(static_cast<int>(argv.size()), argv.data());
    int status = -1;
    ::testing::internal::CaptureStderr();
    const bool reached = Fail(n, [&] { status = tool::RunCommandLine(arguments); });
    const std::string said = ::testing::internal::GetCapturedStderr();
    const Bytes out = ReadAll(outPath);
    if (said.find("corvane: cannot read " + first + readError) != std::string::npos) ++firstUnread;
    const std::string unmixed = "; " + first + " is written unmixed\n";
    if (said.find("corvane: cannot read " + second + readError.substr(0, readError.size() - 1) + unmixed) !=
        std::string::npos) {
      ++secondUnread;
    }
    switch (status) {
      case 0:
        EXPECT_EQ(said, "") << n;
        EXPECT_EQ(out, files.Mix(3000)) << n;
        break;
      case 1:  // FIRST unopened or unread, or OUTPUT unwritten: the old one stays
        EXPECT_EQ(out, files.old) << n << ": " << said;
        break;
      case 3:  // SECOND unopened or unread: FIRST goes out alone
        EXPECT_TRUE(said.starts_with("corvane: cannot open " + second) ||
                    said.starts_with("corvane: cannot read " + second))
            << n << ": " << said;
        EXPECT_EQ(out, files.Mix(3000)) << n;
        break;
      default:
        ADD_FAILURE() << n << ": exit status " << status << ", " << said;
    }
    EXPECT_EQ(Names(dir.path()), (std::set<std::string>{"first.wav", "second.wav", "out.wav"})) << n;
    if (!reached || HasFailure()) break;
  }
  EXPECT_GE(firstUnread, 2);
  EXPECT_GE(secondUnread, 2);
  Report("corvane write");
}

INSTANTIATE_TEST_SUITE_P(Modes, FileFaultTest, ::testing::Values(FailureMode::Once, FailureMode::FromThenOn),
                         ModeName);

TEST(CutFile, LoadsTheDataBytesBeforeTheCutAtEveryLength) {
  TestOutput output;
  TempDir dir;
  // Where each data byte stands in the file, so the bytes before a cut are known.
  const Bytes first = Chunk("data", Pattern(9, 4));  // odd: a pad byte follows
  const Bytes note = Chunk("note", Pattern(5, 6));
  const Bytes second = Chunk("data", Pattern(20, 8));
  const Bytes file = Riff(kFormat + Chunk("LIST", Pattern(26)) + first + note + second);
  std::vector<std::size_t> dataOffsets;
  const std::size_t firstAt = 12 + kFormat.size() + 34 + 8;
  for (std::size_t i = 0; i < 9; ++i) dataOffsets.push_back(firstAt + i);
  const std::size_t secondAt = firstAt + 10 + note.size() + 8;
  for (std::size_t i = 0; i < 20; ++i) dataOffsets.push_back(secondAt + i);
  const Bytes all = Pattern(9, 4) + Pattern(20, 8);
  ASSERT_EQ(file.substr(firstAt, 9), Pattern(9, 4));
  ASSERT_EQ(file.substr(secondAt, 20), Pattern(20, 8));

  for (std::size_t cut = 0; cut <= file.size(); ++cut) {
    CWaveSound sound;
    const int result = sound.Load(Utf16(dir.Write("cut.wav", file.substr(0, cut))).c_str());
    EXPECT_EQ(result, cut >= 36 ? 1 : 0) << cut;
    const auto present = std::count_if(dataOffsets.begin(), dataOffsets.end(), [&](auto at) { return at < cut; });
    EXPECT_EQ(Samples(sound), all.substr(0, static_cast<std::size_t>(present))) << cut;
  }
}

struct Unreadable {
  const char* name;
  std::filesystem::path path;
};
void PrintTo(const Unreadable& c, std::ostream* os) { *os << c.name; }

class UnreadableInputTest : public ::testing::TestWithParam<Unreadable> {};

TEST_P(UnreadableInputTest, LoadsNothingAndTheJobWritesTheEmptyFile) {
  if (!std::filesystem::exists(GetParam().path)) GTEST_SKIP() << GetParam().path << " does not exist here";
  TestOutput output;
  TempDir dir;
  CWaveSound sound;
  const std::u16string input = Utf16(GetParam().path);
  EXPECT_EQ(sound.Load(input.c_str()), 0);
  EXPECT_EQ(sound.samples, nullptr);
  EXPECT_EQ(output.OpenDevices(), 0);
  const auto out = dir.path() / "out.wav";
  EXPECT_EQ(CorvaneWrite(input.c_str(), input.c_str(), Utf16(out).c_str()), 999);
  EXPECT_EQ(ReadAll(out), CanonicalWave(1, 44100, 16, ""));
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, UnreadableInputTest,
    ::testing::Values(Unreadable{"AFolder", std::filesystem::temp_directory_path()},
                      Unreadable{"ReadsFailWithAnIoError", "/proc/self/mem"}),  // offset 0 is never mapped
    [](const auto& info) { return std::string(info.param.name); });

TEST(VanishingFolder, OutputFolderGoneBeforeTheSaveWritesNothing) {
  TestOutput output;
  TempDir inputs;
  const MixingJob files(inputs);
  TempDir outputs;
  const auto folder = outputs.path() / "mixes";
  std::filesystem::create_directory(folder);
  MixJob job(files.first.c_str(), files.second.c_str());
  std::filesystem::remove_all(folder);
  job.Save(Utf16(folder / "out.wav").c_str());
  EXPECT_TRUE(job.Found(Problem::OutputFailed));
  EXPECT_TRUE(std::filesystem::is_empty(outputs.path()));
}

TEST(VanishingFolder, InputFolderGoneAfterTheLoadStillSavesTheMix) {
  TestOutput output;
  TempDir outputs;
  const auto out = outputs.path() / "out.wav";
  std::optional<MixJob> job;
  Bytes expected;
  {
    TempDir inputs;
    const MixingJob files(inputs);
    expected = files.Mix(3000);
    job.emplace(files.first.c_str(), files.second.c_str());
  }  // the inputs and their folder are gone
  job->Save(Utf16(out).c_str());
  EXPECT_TRUE(job->problems().empty());
  EXPECT_EQ(ReadAll(out), expected);
}

}  // namespace
}  // namespace corvane::test
