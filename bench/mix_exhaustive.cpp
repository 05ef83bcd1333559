// Every pair of 16-bit samples, all 2^32 of them: each kernel path must give
// the reference rule's bytes, and the reference must agree with the rule in
// the single-precision form its integer threshold was derived from. Then
// every pair of 8-bit samples on each path. Blocks are placed at odd byte
// offsets. Exits 0 when everything agrees.
//   corvane_mix_exhaustive [THREADS [EVERY FROM]]
// Under an emulator the whole check is slow: EVERY and FROM take a sample of
// the first samples, every EVERY-th value from FROM (counted from -32768)
// and the extremes -32768, 0 and 32767, each against every second sample.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "mix/kernels.h"
#include "mix/rules.h"

namespace {

using corvane::mix::AvailablePaths;
using corvane::mix::KernelPath;

constexpr std::size_t kValues = 65536;

// Headrooms as fractions of full scale, their product rounded to single
// precision: the sum is taken when it is strictly above a quarter.
std::int16_t SinglePrecisionRule(std::int16_t a, std::int16_t b) {
  const int ua = static_cast<std::uint16_t>(a);
  const int ub = static_cast<std::uint16_t>(b);
  const float scale = 1.0f / 32768.0f;
  const float ha = static_cast<float>(ua - 32768) * scale;
  const float hb = static_cast<float>(ub - 32768) * scale;
  const float product = ha * hb;
  if (std::fabs(static_cast<double>(product)) > 0.25) return static_cast<std::int16_t>(ua + ub);
  if (std::fabs(static_cast<double>(hb)) < std::fabs(static_cast<double>(ha))) return b;
  return a;
}

struct Tally {
  std::atomic<std::uint64_t> mismatches{0};
  std::atomic<std::int64_t> nanoseconds{0};
};

void Report(std::mutex& print, const char* who, int a, int b) {
  std::lock_guard lock(print);
  std::fprintf(stderr, "%s differs at (%d, %d)\n", who, a, b);
}

// All pairs whose first sample is `a`: one block of 65536 copies of `a`
// against one of every value.
void CheckRow(int a, const std::uint8_t* everyValue, std::span<const KernelPath> paths, Tally& rule,
              std::vector<Tally>& tallies, std::mutex& print) {
  const auto first = static_cast<std::int16_t>(a);
  std::vector<std::uint8_t> expected(2 * kValues);
  std::uint64_t ruleMismatches = 0;
  for (std::size_t i = 0; i < kValues; ++i) {
    std::int16_t b;
    std::memcpy(&b, everyValue + 2 * i, 2);
    const std::int16_t mixed = corvane::mix::MixSample16(first, b);
    if (mixed != SinglePrecisionRule(first, b) && ruleMismatches++ == 0) Report(print, "the reference", a, b);
    std::memcpy(expected.data() + 2 * i, &mixed, 2);
  }
  rule.mismatches += ruleMismatches;

  // Offsets 1 to 3, so that no block is aligned even to two bytes in most rows.
  const std::size_t offset = 1 + static_cast<std::size_t>(a) % 3;
  std::vector<std::uint8_t> block(2 * kValues + offset);
  for (std::size_t p = 0; p < paths.size(); ++p) {
    std::uint8_t* samples = block.data() + offset;
    for (std::size_t i = 0; i < kValues; ++i) std::memcpy(samples + 2 * i, &first, 2);
    const auto start = std::chrono::steady_clock::now();
    paths[p].mix16(samples, everyValue, kValues);
    tallies[p].nanoseconds +=
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start)
            .count();
    if (std::memcmp(samples, expected.data(), expected.size()) != 0) {
      std::size_t i = 0;
      while (std::memcmp(samples + 2 * i, expected.data() + 2 * i, 2) == 0) ++i;
      std::int16_t b;
      std::memcpy(&b, everyValue + 2 * i, 2);
      if (tallies[p].mismatches++ == 0) Report(print, paths[p].name, a, b);
    }
  }
}

// All 65536 pairs of bytes in one block; the number of paths that differ.
int CheckEveryBytePair(std::span<const KernelPath> paths) {
  std::vector<std::uint8_t> first(kValues + 1);
  std::vector<std::uint8_t> second(kValues);
  std::vector<std::uint8_t> expected(kValues);
  int differing = 0;
  for (const KernelPath& path : paths) {
    for (std::size_t i = 0; i < kValues; ++i) {
      first[i + 1] = static_cast<std::uint8_t>(i >> 8);
      second[i] = static_cast<std::uint8_t>(i);
      expected[i] = corvane::mix::MixSample8(first[i + 1], second[i]);
    }
    path.mix8(first.data() + 1, second.data(), kValues);
    const bool same = std::memcmp(first.data() + 1, expected.data(), kValues) == 0;
    std::printf("%-8s: every 8-bit pair %s the reference\n", path.name, same ? "gives" : "does NOT give");
    differing += same ? 0 : 1;
  }
  return differing;
}

// The rows of a sample, in ascending order.
std::vector<int> SampledRows(int every, int from) {
  std::vector<int> rows;
  for (int row = 0; row < static_cast<int>(kValues); ++row) {
    const bool extreme = row == 0 || row == 32768 || row == 65535;
    if (extreme || row % every == from % every) rows.push_back(row - 32768);
  }
  return rows;
}

}  // namespace

int main(int argc, char** argv) {
  const auto start = std::chrono::steady_clock::now();
  const unsigned threads = argc > 1 ? static_cast<unsigned>(std::stoul(argv[1]))
                                    : std::max(1u, std::thread::hardware_concurrency());
  const int every = argc > 3 ? std::stoi(argv[2]) : 1;
  const int from = argc > 3 ? std::stoi(argv[3]) : 0;
  const std::vector<int> rows = SampledRows(std::max(every, 1), from);
  const unsigned long long pairs = rows.size() * kValues;
  const std::span<const KernelPath> paths = AvailablePaths();

  // Every value once, one byte into its buffer.
  std::vector<std::uint8_t> everyValueBuffer(2 * kValues + 1);
  std::uint8_t* everyValue = everyValueBuffer.data() + 1;
  for (std::size_t i = 0; i < kValues; ++i) {
    const auto value = static_cast<std::uint16_t>(i);
    std::memcpy(everyValue + 2 * i, &value, 2);
  }

  Tally rule;
  std::vector<Tally> tallies(paths.size());
  std::mutex print;
  std::atomic<std::size_t> nextRow{0};
  std::vector<std::thread> workers;
  for (unsigned t = 0; t < std::max(1u, threads); ++t) {
    workers.emplace_back([&] {
      for (std::size_t i = nextRow++; i < rows.size(); i = nextRow++) {
        CheckRow(rows[i], everyValue, paths, rule, tallies, print);
      }
    });
  }
  for (std::thread& worker : workers) worker.join();

  bool exact = rule.mismatches == 0;
  if (rows.size() < kValues) {
    std::printf("sampled: one first sample in %d from %d, and the extremes: %zu of 65536, each against all\n",
                every, -32768 + from % every, rows.size());
  }
  std::printf("reference against the single-precision rule: %llu of %llu pairs differ\n",
              static_cast<unsigned long long>(rule.mismatches.load()), pairs);
  for (std::size_t p = 0; p < paths.size(); ++p) {
    exact = exact && tallies[p].mismatches == 0;
    std::printf("%-8s: %llu of %llu pairs differ from the reference; %.2f s of mixing over all threads\n",
                paths[p].name, static_cast<unsigned long long>(tallies[p].mismatches.load()), pairs,
                static_cast<double>(tallies[p].nanoseconds.load()) * 1e-9);
  }
  exact = CheckEveryBytePair(paths) == 0 && exact;
  std::printf("%u threads, %.2f s in all\n", static_cast<unsigned>(workers.size()),
              std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  return exact ? 0 : 1;
}
