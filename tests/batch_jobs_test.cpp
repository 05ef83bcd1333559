// corvane batch without -j runs as many pairs at once as the process may
// use CPUs: under taskset, a cgroup's CPU quota and a Slurm task's CPUs.
// Each pair's FIRST is a FIFO, so a worker stays on its pair until the test
// feeds it: the FIFOs open for reading at one time are the workers.
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <future>
#include <map>
#include <set>
#include <thread>
#include <vector>

#include "test_files.h"
#include "tool_run.h"

namespace corvane::test {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t kPairs = 6;

// How long the workers get to reach their FIFOs before they are counted.
constexpr auto kSettle = 500ms;

// The CPUs the test itself may run on.
std::vector<int> AllowedCpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  std::vector<int> cpus;
  if (sched_getaffinity(0, sizeof set, &set) != 0) return cpus;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &set)) cpus.push_back(cpu);
  }
  return cpus;
}

class BatchJobsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A worker that stops reading fails its pair, not the suite.
    std::signal(SIGPIPE, SIG_IGN);
    if (!HaveTool("taskset")) GTEST_SKIP() << "taskset is not installed";
    if (AllowedCpus().size() < 2) GTEST_SKIP() << "one CPU here: no limit would show";
    const Bytes wave = CanonicalWave(1, 8000, 16, Pattern(200));
    dir.Write("second.wav", wave);
    std::string list;
    for (std::size_t i = 0; i < kPairs; ++i) {
      const std::string first = "first" + std::to_string(i) + ".wav";
      ASSERT_EQ(mkfifo((dir.path() / first).c_str(), 0600), 0);
      list += first + "\tsecond.wav\tout" + std::to_string(i) + ".wav\n";
    }
    dir.Write("list.tsv", list);
    firstWave = wave;
  }

  // Runs the batch (`prefix` before the tool, as RunTool takes it) and feeds
  // its FIRSTs; the most pairs it was on at once.
  int MostAtOnce(const std::string& arguments, const std::string& prefix) {
    auto run = std::async(std::launch::async, [&] { return RunTool(dir.path(), arguments + " list.tsv", prefix); });
    std::map<std::size_t, int> writers;  // FIFO index: our end, open while its worker waits
    std::set<std::size_t> fedPairs;     // a worker may still hold one open as it reads the end
    int most = 0;
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (fedPairs.size() < kPairs && std::chrono::steady_clock::now() < deadline &&
           run.wait_for(0s) != std::future_status::ready) {
      bool opened = false;
      for (std::size_t i = 0; i < kPairs; ++i) {
        if (writers.contains(i) || fedPairs.contains(i)) continue;
        // Succeeds only once a reader has it open: a worker is on that pair.
        const int fd = open((dir.path() / ("first" + std::to_string(i) + ".wav")).c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) writers[i] = fd, opened = true;
      }
      if (opened) {
        std::this_thread::sleep_for(kSettle);
        continue;  // the others a worker reached meanwhile are counted too
      }
      if (writers.empty()) {
        std::this_thread::sleep_for(10ms);
        continue;
      }
      most = std::max(most, static_cast<int>(writers.size()));
      for (const auto& [index, fd] : writers) {
        EXPECT_EQ(write(fd, firstWave.data(), firstWave.size()), static_cast<ssize_t>(firstWave.size()));
        close(fd);
        fedPairs.insert(index);
      }
      writers.clear();
    }
    // Whatever went wrong, no worker is left waiting: an end of file for each.
    while (run.wait_for(10ms) != std::future_status::ready) {
      for (std::size_t i = 0; i < kPairs; ++i) {
        const int fd = open((dir.path() / ("first" + std::to_string(i) + ".wav")).c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) close(fd);
      }
      for (const auto& [index, fd] : writers) close(fd);
      writers.clear();
    }
    const Outcome outcome = run.get();
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(fedPairs.size(), kPairs);
    return most;
  }

  TempDir dir;
  Bytes firstWave;
};

TEST_F(BatchJobsTest, OneWorkerPerCpuTheProcessMayUse) {
  const std::vector<int> allowed = AllowedCpus();
  const struct {
    std::size_t mask;   // the first CPUs of the test's own that taskset leaves it; 0: all of them
    const char* slurm;  // SLURM_CPUS_PER_TASK, or none
    const char* options;
    int workers;
  } cases[] = {
      {1, nullptr, "-q", 1},
      {2, nullptr, "-q", 2},
      {0, "1", "-q", 1},
      {3, "2", "-q", 2},  // the smallest
      {3, "", "-q", 3},   // empty: no limit of Slurm's
      {1, nullptr, "-q -j 3", 3},  // as asked
  };
  for (const auto& row : cases) {
    if (row.mask > allowed.size()) continue;  // this machine has too few CPUs to show it
    std::string prefix = row.slurm ? std::string("SLURM_CPUS_PER_TASK=") + row.slurm : "";
    if (row.mask > 0) {
      std::string list;
      for (std::size_t i = 0; i < row.mask; ++i) list += (i > 0 ? "," : "") + std::to_string(allowed[i]);
      prefix += " taskset -c " + list + " env";
    }
    EXPECT_EQ(MostAtOnce(std::string("batch ") + row.options, prefix), row.workers) << prefix << " " << row.options;
  }
}

// A child cgroup with a quota of one CPU per period, made where the cgroup
// file system lets this process: the v2 hierarchy where it holds the cpu
// controller, else v1's.
class CgroupQuota {
 public:
  CgroupQuota() {
    const std::filesystem::path unified = "/sys/fs/cgroup";
    std::string controllers;
    std::getline(std::ifstream(unified / "cgroup.controllers"), controllers);
    const std::string name = "corvane-test-" + std::to_string(getpid());
    if (controllers.find("cpu") != std::string::npos) {
      // Only the root may hold processes beside children that control the cpu.
      std::ofstream(unified / "cgroup.subtree_control") << "+cpu";
      Make(unified / name, "cpu.max", "100000 100000");
    } else if (std::filesystem::exists("/sys/fs/cgroup/cpu/cpu.cfs_quota_us")) {
      Make(std::filesystem::path("/sys/fs/cgroup/cpu") / name, "cpu.cfs_quota_us", "100000");
    } else {
      why_ = "no cgroup hierarchy here holds the cpu controller";
    }
  }
  ~CgroupQuota() {
    std::error_code ignored;
    if (folder_.empty()) return;
    std::filesystem::remove(folder_ / "inner", ignored);
    std::filesystem::remove(folder_, ignored);
  }
  CgroupQuota(const CgroupQuota&) = delete;
  CgroupQuota& operator=(const CgroupQuota&) = delete;

  // Why no cgroup could be made; empty when it was.
  const std::string& why() const { return why_; }
  // A shell prefix that moves the shell, and so the tool it starts, into it,
  // or into a cgroup of its own below it.
  std::string Enter(bool below = false) const {
    return "echo $$ >'" + ((below ? folder_ / "inner" : folder_) / "cgroup.procs").string() + "' &&";
  }

 private:
  void Make(const std::filesystem::path& folder, const char* file, const char* quota) {
    std::error_code error;
    if (!std::filesystem::create_directory(folder, error)) {
      why_ = "cannot make the cgroup " + folder.string() + ": " + error.message();
      return;
    }
    folder_ = folder;
    if (!std::filesystem::create_directory(folder / "inner", error)) {
      why_ = "cannot make a cgroup in " + folder.string() + ": " + error.message();
      return;
    }
    std::ofstream out(folder / file);
    out << quota;
    out.flush();
    if (!out) why_ = "cannot set " + (folder / file).string();
  }

  std::filesystem::path folder_;
  std::string why_;
};

TEST_F(BatchJobsTest, OneWorkerUnderACgroupQuotaOfOneCpu) {
  const CgroupQuota cgroup;
  if (!cgroup.why().empty()) GTEST_SKIP() << cgroup.why();
  EXPECT_EQ(MostAtOnce("batch -q", cgroup.Enter()), 1);
  // A parent's quota holds its children too.
  EXPECT_EQ(MostAtOnce("batch -q", cgroup.Enter(true)), 1);
  // The quota is what limits it: the same batch told -j 3 runs three.
  EXPECT_EQ(MostAtOnce("batch -q -j 3", cgroup.Enter()), 3);
}

}  // namespace
}  // namespace corvane::test
