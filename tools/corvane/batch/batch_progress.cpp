/*
 * Turns a pair count and the elapsed seconds into one line of text, holding no state between
 * calls.
 */
#include "batch/batch_progress.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "report/format_text.h"

namespace corvane::tool {
namespace {

constexpr std::uint64_t kBarCells = 20;

}  // namespace

std::string ProgressText(std::uint64_t done, std::uint64_t total, double seconds) {
  // Keeps the unsigned subtractions below from wrapping around.
  done = std::min(done, total);
  // Rounds down, so 812 of 2000 fills 8 cells and the last waits for the final pair; an empty
  // total shows as full instead of dividing by zero.
  const std::uint64_t filled = total == 0 ? kBarCells : done * kBarCells / total;
  const std::uint64_t percent = total == 0 ? 100 : done * 100 / total;
  char counts[80];
  std::snprintf(counts, sizeof counts, "%llu/%llu [", static_cast<unsigned long long>(done),
                static_cast<unsigned long long>(total));
  char share[16];
  std::snprintf(share, sizeof share, "] %3llu%%", static_cast<unsigned long long>(percent));
  std::string text = counts + std::string(filled, '#') + std::string(kBarCells - filled, '-') + share;
  // Without both, the rate would be zero or undefined.
  if (done == 0 || seconds <= 0) return text;
  const double rate = static_cast<double>(done) / seconds;
  char speed[48];
  std::snprintf(speed, sizeof speed, "  %.0f pairs/s  ", rate);
  // Rounded up: 1188 pairs at 640 a second give 2, and 0 only when none remain.
  const auto left = static_cast<std::uint64_t>(std::ceil(static_cast<double>(total - done) / rate));
  return text + speed + DurationText(left, 1, 0) + " left";  // whole seconds, counted as frames at 1 Hz
}

}  // namespace corvane::tool
