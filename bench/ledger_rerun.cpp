// The cost of an --update rerun with nothing to do, on N pairs whose files
// this makes (empty FIRSTs, one SECOND, empty outputs): what the ledger
// does for each pair (look at FIRST, judge the output) against the rule of
// time alone (look at FIRST, SECOND and OUTPUT). The list's reading, the
// same for both, is left out. For bench/ledger_vs_find.sh.
//   corvane_ledger_bench make FOLDER N SHARDS   the files and a ledger of SHARDS journals
//   corvane_ledger_bench ledger FOLDER N        judges every pair by the ledger
//   corvane_ledger_bench mtime FOLDER N         judges every pair by time alone
// Prints the pairs found up to date; on stderr, the peak memory in kB. The
// names are those of a list run from FOLDER: in/0000001.wav, out/0000001.wav.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "ledger/made_ledger.h"

namespace {

namespace fs = std::filesystem;
using namespace corvane;

constexpr std::string_view kOptions = "convert=0;gain=1";

std::string Name(const char* folder, std::uint64_t i) {
  char name[32];
  std::snprintf(name, sizeof name, "/%07llu.wav", static_cast<unsigned long long>(i));
  return folder + std::string(name);
}

void Touch(const fs::path& path) {
  const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (file < 0 || close(file) != 0) {
    std::perror(path.c_str());
    std::exit(1);
  }
}

std::unique_ptr<ledger::MadeLedger> Open(const fs::path& folder, const std::string& tag) {
  std::string error;
  auto made = ledger::MadeLedger::Open(platform::ArgumentFromName((folder / "made").c_str()), tag, error);
  if (!made) {
    std::fprintf(stderr, "%s\n", error.c_str());
    std::exit(1);
  }
  return made;
}

int Make(const fs::path& folder, std::uint64_t pairs, std::uint64_t shards) {
  fs::create_directories(folder / "in");
  fs::create_directories(folder / "out");
  Touch(folder / "bed.wav");
  for (std::uint64_t i = 0; i < pairs; ++i) Touch(folder / Name("in", i));
  for (std::uint64_t i = 0; i < pairs; ++i) Touch(folder / Name("out", i));
  const std::uint64_t options = ledger::OptionsDigest(kOptions);
  for (std::uint64_t k = 0; k < shards; ++k) {
    auto made = Open(folder, "shard-" + std::to_string(k + 1));
    for (std::uint64_t i = k; i < pairs; i += shards) {
      const auto from = ledger::MadeFromNow(folder / Name("in", i), folder / "bed.wav", options);
      if (!from || !made->Note(folder / Name("out", i), *from, true)) return 1;
    }
    if (!made->Flush()) return 1;
  }
  return 0;
}

std::uint64_t ByLedger(const fs::path& folder, std::uint64_t pairs) {
  const auto made = Open(folder, "rerun");
  const fs::path second = folder / "bed.wav";
  const auto secondVersion = platform::VersionOf(second);  // once, as a batch loads a shared SECOND
  const std::uint64_t options = ledger::OptionsDigest(kOptions);
  std::uint64_t upToDate = 0;
  for (std::uint64_t i = 0; i < pairs; ++i) {
    const fs::path first = folder / Name("in", i);
    const auto firstVersion = platform::VersionOf(first);
    if (!firstVersion || !secondVersion) continue;
    upToDate += made->UpToDate(folder / Name("out", i),
                               ledger::MadeFromVersions(first, *firstVersion, second, *secondVersion, options));
  }
  return upToDate;
}

std::uint64_t ByTime(const fs::path& folder, std::uint64_t pairs) {
  std::uint64_t upToDate = 0;
  const fs::path second = folder / "bed.wav";
  for (std::uint64_t i = 0; i < pairs; ++i) {
    const auto output = platform::VersionOf(folder / Name("out", i));
    const auto first = platform::VersionOf(folder / Name("in", i));
    const auto bed = platform::VersionOf(second);
    upToDate += output && first && bed && first->modified <= output->modified && bed->modified <= output->modified;
  }
  return upToDate;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s make|ledger|mtime FOLDER N [SHARDS]\n", argv[0]);
    return 2;
  }
  const std::string_view mode = argv[1];
  // Names taken from the current folder, as a list names them.
  fs::current_path(argv[2]);
  const fs::path folder;
  const std::uint64_t pairs = std::strtoull(argv[3], nullptr, 10);
  if (mode == "make") return Make(folder, pairs, argc > 4 ? std::strtoull(argv[4], nullptr, 10) : 1);
  const std::uint64_t upToDate = mode == "ledger" ? ByLedger(folder, pairs) : ByTime(folder, pairs);
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("%llu\n", static_cast<unsigned long long>(upToDate));
  std::fprintf(stderr, "%ld\n", usage.ru_maxrss);
  return 0;
}
