// The CPUs of a Linux process: its affinity mask, its cgroup's quota and
// the Slurm task's CPUs.
#include <sched.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/usable_cpus.h"

namespace corvane::platform {
namespace {

std::optional<double> Number(std::string_view text) {
  long long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return static_cast<double>(value);
}

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::istringstream in(text);
  for (std::string part; std::getline(in, part, separator);) parts.push_back(part);
  return parts;
}

std::optional<std::string> FirstLine(const std::filesystem::path& path) {
  std::ifstream file(path);
  std::string line;
  if (!std::getline(file, line)) return std::nullopt;
  return line;
}

unsigned AffinityCpus() {
  // A mask large enough for any machine Linux runs on (CPU_SETSIZE is 1024).
  constexpr std::size_t kMostCpus = 8192;
  cpu_set_t* set = CPU_ALLOC(kMostCpus);
  const std::size_t size = CPU_ALLOC_SIZE(kMostCpus);
  unsigned count = 0;
  if (set != nullptr && sched_getaffinity(0, size, set) == 0) count = static_cast<unsigned>(CPU_COUNT_S(size, set));
  CPU_FREE(set);
  return count > 0 ? count : std::max(1u, std::thread::hardware_concurrency());
}

// A cgroup hierarchy that holds the cpu controller: where it is mounted,
// and the folder of this process's cgroup in it.
struct CpuHierarchy {
  bool unified;  // cgroup v2
  std::filesystem::path mount;
  std::filesystem::path own;
};

// This process's cgroup, from /proc/self/cgroup: in the v2 hierarchy (line
// "0::PATH"), or in the v1 one that holds the cpu controller.
std::optional<std::string> OwnCgroup(bool unified) {
  std::ifstream file("/proc/self/cgroup");
  for (std::string line; std::getline(file, line);) {
    const std::size_t first = line.find(':');
    const std::size_t second = line.find(':', first + 1);
    if (first == std::string::npos || second == std::string::npos) continue;
    const std::string controllers = line.substr(first + 1, second - first - 1);
    const auto names = Split(controllers, ',');
    const bool match = unified ? line.substr(0, first) == "0" && controllers.empty()
                               : std::find(names.begin(), names.end(), "cpu") != names.end();
    if (match) return line.substr(second + 1);
  }
  return std::nullopt;
}

// Each mount of /proc/self/mountinfo that is a v2 hierarchy with the cpu
// controller, or a v1 one of it.
std::vector<CpuHierarchy> CpuHierarchies() {
  std::vector<CpuHierarchy> found;
  std::ifstream file("/proc/self/mountinfo");
  for (std::string line; std::getline(file, line);) {
    const std::size_t dash = line.find(" - ");
    if (dash == std::string::npos) continue;
    const auto fields = Split(line.substr(0, dash), ' ');
    const auto tail = Split(line.substr(dash + 3), ' ');
    if (fields.size() < 5 || tail.size() < 3) continue;
    const bool unified = tail[0] == "cgroup2";
    if (!unified && tail[0] != "cgroup") continue;
    const std::filesystem::path mount = fields[4];
    if (unified) {
      const auto controllers = FirstLine(mount / "cgroup.controllers").value_or("");
      const auto names = Split(controllers, ' ');
      if (std::find(names.begin(), names.end(), "cpu") == names.end()) continue;
    } else {
      const auto options = Split(tail[2], ',');
      if (std::find(options.begin(), options.end(), "cpu") == options.end()) continue;
    }
    const auto own = OwnCgroup(unified);
    if (!own) continue;
    // Inside a cgroup namespace, or a mount of part of the tree, the mount's
    // root is where the path starts from.
    const std::string& root = fields[3];
    std::string relative = *own;
    if (root != "/" && relative.starts_with(root)) relative = relative.substr(root.size());
    const std::filesystem::path below = std::filesystem::path(relative).relative_path();
    found.push_back({unified, mount, below.empty() ? mount : mount / below});
  }
  return found;
}

// The CPU time a cgroup's folder allows per period, in CPUs; nothing when
// it sets no limit.
std::optional<double> QuotaCpus(const CpuHierarchy& hierarchy, const std::filesystem::path& folder) {
  if (hierarchy.unified) {
    // "max 100000", or "QUOTA PERIOD" in microseconds.
    const auto parts = Split(FirstLine(folder / "cpu.max").value_or(""), ' ');
    if (parts.size() != 2 || parts[0] == "max") return std::nullopt;
    const auto quota = Number(parts[0]);
    const auto period = Number(parts[1]);
    if (!quota || !period || *quota <= 0 || *period <= 0) return std::nullopt;
    return *quota / *period;
  }
  const auto quota = Number(FirstLine(folder / "cpu.cfs_quota_us").value_or(""));  // -1: no limit
  const auto period = Number(FirstLine(folder / "cpu.cfs_period_us").value_or(""));
  if (!quota || !period || *quota <= 0 || *period <= 0) return std::nullopt;
  return *quota / *period;
}

// The tightest quota of the process's cgroups and their parents, up to
// each mount.
std::optional<double> CgroupCpus() {
  std::optional<double> tightest;
  for (const CpuHierarchy& hierarchy : CpuHierarchies()) {
    for (std::filesystem::path folder = hierarchy.own;; folder = folder.parent_path()) {
      if (const auto cpus = QuotaCpus(hierarchy, folder)) tightest = std::min(tightest.value_or(*cpus), *cpus);
      if (folder == hierarchy.mount || folder.native().size() <= hierarchy.mount.native().size()) break;
    }
  }
  return tightest;
}

std::optional<unsigned> SlurmCpus() {
  const char* text = std::getenv("SLURM_CPUS_PER_TASK");
  if (text == nullptr) return std::nullopt;
  const auto cpus = Number(text);
  if (!cpus || *cpus < 1) return std::nullopt;
  return static_cast<unsigned>(std::min(*cpus, 1e6));
}

}  // namespace

unsigned UsableCpus() {
  unsigned cpus = AffinityCpus();
  if (const auto quota = CgroupCpus()) cpus = static_cast<unsigned>(std::min<double>(cpus, std::ceil(*quota)));
  if (const auto slurm = SlurmCpus()) cpus = std::min(cpus, *slurm);
  return std::max(cpus, 1u);
}

}  // namespace corvane::platform
