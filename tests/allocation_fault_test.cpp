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
#include <set>
#include <thread>

#include "corvane.h"
#include "failing_allocator.h"
#include "sound/wave_sound.h"
#include "test_device.h"
#include "test_files.h"

namespace corvane::test {
namespace {

using namespace std::chrono_literals;

Bytes Samples(const CWaveSound& sound) {
  return sound.samples == nullptr ? Bytes{}
                                  : Bytes(reinterpret_cast<const char*>(sound.samples), sound.sampleBytes);
}

std::set<std::string> Names(const std::filesystem::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename());
  return names;
}

class AllocationFaultTest : public ::testing::TestWithParam<FailureMode> {
 protected:
  // Runs `step` with the `n`-th allocation of this thread failing (and, from
  // then on, every one when the heap runs dry). True when the run came as
  // far as that allocation; a run that does not is the untroubled one.
  template <typename Step>
  bool FailAllocation(long n, Step step) {
    bool threw = false;
    bool reached;
    {
      const FailingAllocations failing(n, GetParam());
      try {
        step();
      } catch (...) {
        threw = true;
      }
      reached = failing.reached();
      counted_ = failing.counted();
    }
    EXPECT_FALSE(threw) << "an exception escaped when allocation " << n << " failed";
    return reached;
  }

  // Says how many allocations the untroubled run made, for the record.
  void Report(const char* what) const {
    std::printf("[ faults   ] %s: %ld allocations, each failed in turn\n", what, counted_);
    ::testing::Test::RecordProperty("allocations", static_cast<int>(counted_));
  }

  static constexpr long kLimit = 100000;  // far more than any run makes
  long counted_ = 0;
  TempDir dir;
};

const Bytes kFirstData = Pattern(3000, 1);
const Bytes kSecondData = Pattern(1001, 2);

TEST_P(AllocationFaultTest, LoadKeepsTheBytesItGotAndOpensOrNot) {
  // Two data chunks, so the second one's growth can fail after the first loaded.
  const auto path = dir.Write("in.wav", Riff(Chunk("fmt ", FormatBody(2, 22050, 16)) + Chunk("LIST", Pattern(26)) +
                                             Chunk("data", kFirstData) + Chunk("data", kSecondData)));
  const Bytes all = kFirstData + kSecondData;
  const std::u16string name = Utf16(path);
  long n = 1;
  for (; n < kLimit; ++n) {
    TestOutput output;  // opening the device allocates too
    bool reached;
    {
      CWaveSound sound;
      int result = -1;
      reached = FailAllocation(n, [&] { result = sound.Load(name.c_str()); });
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
    const bool reached = FailAllocation(n, [&] { result = sound.Load(name.c_str()); });
    EXPECT_TRUE(result == 0 || result == 1) << n;
    EXPECT_EQ(Samples(sound), data.substr(0, sound.sampleBytes)) << n;
    if (!reached) EXPECT_EQ(Samples(sound), data);
    if (!reached || HasFailure()) break;
  }
  Report("Load from a pipe");
}

TEST_P(AllocationFaultTest, SaveWritesTheWholeFileOrLeavesTheOldOne) {
  TestOutput output;
  CWaveSound sound;
  ASSERT_EQ(sound.Load(Utf16(dir.Write("in.wav", CanonicalWave(2, 22050, 8, kSecondData))).c_str()), 1);
  const Bytes old = Pattern(77);
  const auto path = dir.Write("out.wav", old);
  const std::u16string name = Utf16(path);
  const Bytes whole = CanonicalWave(2, 22050, 8, kSecondData);
  long n = 1;
  for (; n < kLimit; ++n) {
    int result = -1;
    const bool reached = FailAllocation(n, [&] { result = sound.Save(name.c_str()); });
    EXPECT_EQ(ReadAll(path), result == 1 ? whole : old) << n;
    EXPECT_EQ(Names(dir.path()), (std::set<std::string>{"in.wav", "out.wav"})) << n;
    if (result == 1) dir.Write("out.wav", old);
    if (!reached) EXPECT_EQ(result, 1);
    if (!reached || HasFailure()) break;
  }
  Report("Save");
}

// The files of a job whose two sounds mix, and every output it may leave.
struct Job {
  explicit Job(const TempDir& dir)
      : first(Utf16(dir.Write("first.wav", CanonicalWave(1, 22050, 16, kFirstData)))),
        second(Utf16(dir.Write("second.wav", CanonicalWave(1, 22050, 16, Bytes(kSecondData.size() - 1, '\0'))))),
        out(Utf16(dir.path() / "out.wav")) {}

  std::u16string first, second, out;
  // Silence mixes into the first sound without changing it, so the mix and
  // the first sound alone are the same bytes.
  const Bytes mixed = CanonicalWave(1, 22050, 16, kFirstData);
  const Bytes firstUnloaded = CanonicalWave(1, 22050, 16, "");
  const Bytes firstUnopened = CanonicalWave(1, 44100, 16, "");  // as for a missing first file
  const Bytes old = Pattern(55);
};

TEST_P(AllocationFaultTest, WriteJobLeavesTheMixOrTheOldFile) {
  const Job job(dir);
  const auto outPath = dir.path() / "out.wav";
  long n = 1;
  for (; n < kLimit; ++n) {
    TestOutput output;
    dir.Write("out.wav", job.old);
    int result = 0;
    const bool reached = FailAllocation(n, [&] {
      result = CorvaneWrite(job.first.c_str(), job.second.c_str(), job.out.c_str());
    });
    EXPECT_EQ(result, 999);
    // Failing inside the first load leaves a first sound without samples, or
    // one that could not be opened at all; anything else writes the mix or nothing.
    const Bytes out = ReadAll(outPath);
    EXPECT_TRUE(out == job.old || out == job.mixed || out == job.firstUnloaded || out == job.firstUnopened)
        << n << ": " << out.size() << " bytes";
    EXPECT_EQ(Names(dir.path()), (std::set<std::string>{"first.wav", "second.wav", "out.wav"})) << n;
    EXPECT_EQ(output.OpenDevices(), 0) << n;
    if (!reached) EXPECT_EQ(out, job.mixed);
    if (!reached || HasFailure()) break;
  }
  Report("CorvaneWrite");
}

TEST_P(AllocationFaultTest, PlayJobPlaysTheMixOrNothingAndClosesEverything) {
  const Job job(dir);
  const Bytes mixedSamples = kFirstData;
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
    const bool reached = FailAllocation(n, [&] { result = CorvanePlay(job.first.c_str(), job.second.c_str()); });
    const auto took = std::chrono::steady_clock::now() - started;
    finished = true;
    listener.join();
    EXPECT_EQ(result, 999);
    EXPECT_LT(took, 1500ms) << n << ": waited for a notice that never came";
    for (int device = 0; device < 2; ++device) {
      const auto written = output.Written(device);
      EXPECT_TRUE(written.empty() || Bytes(written.begin(), written.end()) == mixedSamples) << n;
    }
    EXPECT_EQ(output.OpenDevices(), 0) << n;
    if (!reached || HasFailure()) break;
  }
  Report("CorvanePlay");
}

INSTANTIATE_TEST_SUITE_P(Modes, AllocationFaultTest, ::testing::Values(FailureMode::Once, FailureMode::FromThenOn),
                         [](const auto& info) {
                           return std::string(info.param == FailureMode::Once ? "Once" : "FromThenOn");
                         });

}  // namespace
}  // namespace corvane::test
