// Every heap allocation of a load, a save and the whole job, failed in turn:
// each run ends in a defined result, keeps what it had loaded, leaves no
// half-written file and leaks nothing (LeakSanitizer and Valgrind check the
// last part).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <atomic>
#include <cstdio>
#include <thread>

#include "corvane.h"
#include "resource_faults.h"
#include "test_device.h"

namespace corvane::test {
namespace {

using namespace std::chrono_literals;

class AllocationFaultTest : public ResourceFaultTest {
 protected:
  AllocationFaultTest() : ResourceFaultTest(Resource::Heap) {}
};

const Bytes kFirstData = Pattern(3000, 1);
const Bytes kSecondData = Pattern(1001, 2);

TEST_P(AllocationFaultTest, LoadKeepsTheBytesItGotAndOpensOrNot) {
  // Two data chunks, so the second one's growth can fail after the first
  // loaded.
  const Bytes largeFirstData = Pattern((2 << 20) + 3000, 1);
  const auto path = dir.Write("in.wav", Riff(Chunk("fmt ", FormatBody(2, 22050, 16)) + Chunk("LIST", Pattern(26)) +
                                             Chunk("data", largeFirstData) + Chunk("data", kSecondData)));
  const Bytes all = largeFirstData + kSecondData;
  const std::u16string name = Utf16(path);
  long n = 1;
  for (; n < kLimit; ++n) {
    TestOutput output;  // opening the device allocates too
    bool reached;
    {
      CWaveSound sound;
      int result = -1;
      // Loaded and opened, as a sound about to play is.
      reached = Fail(n, [&] { result = sound.Load(name.c_str()) == 1 ? sound.OpenForItsFormat() : 0; });
      EXPECT_TRUE(result == 0 || result == 1) << n;
      EXPECT_EQ(Samples(sound), all.substr(0, sound.sampleBytes)) << n;
      EXPECT_EQ(sound.samples == nullptr, sound.sampleBytes == 0) << n;
      EXPECT_EQ(result == 1, sound.device != nullptr) << n;
      if (!reached) {
        EXPECT_EQ(result, 1);
        EXPECT_EQ(Samples(sound), all);
      }
    }
    EXPECT_EQ(output.OpenDevices(), 0) << n;
    if (!reached || HasFailure()) break;
  }
  Report("Load");
}

// Feeds `bytes` into a named pipe from a child process, and after the test
// has read what it wanted, drains the rest so the child always ends.
class PipeWriter {
 public:
  PipeWriter(const std::filesystem::path& fifo, const Bytes& bytes) : fifo_(fifo) {
    child_ = fork();
    if (child_ == 0) {
      signal(SIGPIPE, SIG_DFL);
      const int out = open(fifo.c_str(), O_WRONLY);
      for (std::size_t done = 0; out >= 0 && done < bytes.size();) {
        const ssize_t wrote = write(out, bytes.data() + done, bytes.size() - done);
        if (wrote <= 0) break;
        done += static_cast<std::size_t>(wrote);
      }
      _exit(0);
    }
  }

  ~PipeWriter() {
    // While the reading end is open here, a child still waiting to open or
    // to write goes on, and ends.
    const int in = open(fifo_.c_str(), O_RDONLY | O_NONBLOCK);
    char scratch[65536];
    while (waitpid(child_, nullptr, WNOHANG) == 0) {
      if (in < 0 || read(in, scratch, sizeof scratch) <= 0) std::this_thread::sleep_for(1ms);
    }
    if (in >= 0) close(in);
  }

 private:
  std::filesystem::path fifo_;
  pid_t child_;
};

TEST_P(AllocationFaultTest, LoadFromAPipeKeepsTheBytesItGot) {
  // Large enough that the block grows several times as the pipe delivers.
  const Bytes data = Pattern(5 << 20, 3);
  const Bytes file = CanonicalWave(1, 8000, 8, data);
  const auto fifo = dir.path() / "pipe.wav";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::u16string name = Utf16(fifo);
  long n = 1;
  for (; n < kLimit; ++n) {
    TestOutput output;
    const PipeWriter writer(fifo, file);
    CWaveSound sound;
    int result = -1;
    const bool reached = Fail(n, [&] { result = sound.Load(name.c_str()); });
    EXPECT_TRUE(result == 0 || result == 1) << n;
    EXPECT_EQ(Samples(sound), data.substr(0, sound.sampleBytes)) << n;
    if (!reached) {
      EXPECT_EQ(Samples(sound), data);
    }
    if (!reached || HasFailure()) break;
  }
  Report("Load from a pipe");
}

TEST_P(AllocationFaultTest, SaveWritesTheWholeFileOrLeavesTheOldOne) {
  TestOutput output;
  SaveFailingInTurn(CanonicalWave(2, 22050, 8, kSecondData));
}

TEST_P(AllocationFaultTest, WriteJobLeavesTheMixOrTheOldFile) {
  const MixingJob job(dir);
  const auto outPath = dir.path() / "out.wav";
  long n = 1;
  for (; n < kLimit; ++n) {
    TestOutput output;
    dir.Write("out.wav", job.old);
    int result = 0;
    const bool reached = Fail(n, [&] {
      result = CorvaneWrite(job.first.c_str(), job.second.c_str(), job.out.c_str());
    });
    EXPECT_EQ(result, 999);
    // Failing inside the first load leaves a first sound without samples, or
    // one that could not be opened at all; anything else writes the mix or nothing.
    const Bytes out = ReadAll(outPath);
    EXPECT_TRUE(out == job.old || out == job.Mix(3000) || out == job.Mix(0) || out == job.unopened)
        << n << ": " << out.size() << " bytes";
    EXPECT_EQ(Names(dir.path()), (std::set<std::string>{"first.wav", "second.wav", "out.wav"})) << n;
    EXPECT_EQ(output.OpenDevices(), 0) << n;
    if (!reached) {
      EXPECT_EQ(out, job.Mix(3000));
    }
    if (!reached || HasFailure()) break;
  }
  Report("CorvaneWrite");
}

// A host that asks is never told "mixed" of anything but the whole mix
// (a sound the heap could not hold is a sound not read), and never finds
// its old file replaced when it is told nothing was written.
TEST_P(AllocationFaultTest, ReportedWriteSaysWhatItLeft) {
  const MixingJob job(dir);
  const std::string first = (dir.path() / "first.wav").string(), second = (dir.path() / "second.wav").string(),
                    outName = (dir.path() / "out.wav").string();
  long n = 1;
  for (; n < kLimit; ++n) {
    TestOutput output;
    dir.Write("out.wav", job.old);
    int result = -1;
    char message[512] = "unset";
    const bool reached = Fail(n, [&] {
      result = CorvaneWriteReport(first.c_str(), second.c_str(), outName.c_str(), message, sizeof message);
    });
    const Bytes out = ReadAll(dir.path() / "out.wav");
    if (result == CORVANE_MIXED) {
      EXPECT_EQ(out, job.Mix(3000)) << n;
      EXPECT_STREQ(message, "") << n;
    } else if (result == CORVANE_UNMIXED) {  // SECOND (silence) not read: FIRST whole, alone
      EXPECT_EQ(out, job.Mix(3000)) << n;
      EXPECT_STRNE(message, "") << n;
    } else {
      EXPECT_EQ(result, CORVANE_FAILED) << n << ": " << message;
      EXPECT_STRNE(message, "") << n;
      EXPECT_TRUE(out == job.old || out == job.Mix(3000)) << n << ": " << out.size() << " bytes, " << message;
    }
    EXPECT_EQ(Names(dir.path()), (std::set<std::string>{"first.wav", "second.wav", "out.wav"})) << n;
    if (!reached) {
      EXPECT_EQ(result, CORVANE_MIXED);
    }
    if (!reached || HasFailure()) break;
  }
  Report("CorvaneWriteReport");
}

TEST_P(AllocationFaultTest, PlayJobPlaysTheMixOrNothingAndClosesEverything) {
  const MixingJob job(dir);
  long n = 1;
  for (; n < kLimit; ++n) {
    TestOutput output;
    // Plays out whatever is written, as a real device would, from its own thread.
    std::atomic<bool> finished{false};
    std::thread listener([&] {
      while (!finished) {
        output.PlayAllToEnd();
        std::this_thread::sleep_for(1ms);
      }
    });
    int result = 0;
    const auto started = std::chrono::steady_clock::now();
    const bool reached = Fail(n, [&] { result = CorvanePlay(job.first.c_str(), job.second.c_str()); });
    const auto took = std::chrono::steady_clock::now() - started;
    finished = true;
    listener.join();
    EXPECT_EQ(result, 999);
    EXPECT_LT(took, 1500ms) << n << ": waited for a notice that never came";
    for (int device = 0; device < 2; ++device) {
      const auto written = output.Written(device);
      EXPECT_TRUE(written.empty() || Bytes(written.begin(), written.end()) == job.firstData) << n;
    }
    EXPECT_EQ(output.OpenDevices(), 0) << n;
    if (!reached || HasFailure()) break;
  }
  Report("CorvanePlay");
}

INSTANTIATE_TEST_SUITE_P(Modes, AllocationFaultTest, ::testing::Values(FailureMode::Once, FailureMode::FromThenOn),
                         ModeName);

}  // namespace
}  // namespace corvane::test
