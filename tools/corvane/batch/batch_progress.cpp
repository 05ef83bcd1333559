/*
 * Turns a count of finished pairs and the seconds spent into progress text, one form fitted to a
 * terminal's width and one for a log. Both take the speed as the average since the start and the
 * time left from that, so nothing is kept between calls.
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

std::string ProgressText(std::uint64_t done, std::uint64_t total, double seconds, std::size_t width) {
  // Keeps the unsigned total - done and kBarCells - filled from wrapping below zero.
  done = std::min(done, total);
  // Rounded down, so the bar is full only when all pairs are done: 812 of 2000 gives 8 cells and
  // 40%. A total of zero counts as finished and is never divided by.
  const std::uint64_t filled = total == 0 ? kBarCells : done * kBarCells / total;
  const std::uint64_t percent = total == 0 ? 100 : done * 100 / total;
  // In the order shown; each drawn whole or not at all.
  enum Field { kCounts, kBar, kPercent, kSpeed, kLeft, kFields };
  std::string fields[kFields];
  fields[kCounts] = std::to_string(done) + "/" + std::to_string(total);
  fields[kBar] = " [" + std::string(filled, '#') + std::string(kBarCells - filled, '-') + "]";
  char share[16];
  std::snprintf(share, sizeof share, " %3llu%%", static_cast<unsigned long long>(percent));
  fields[kPercent] = share;
  if (done > 0 && seconds > 0) {
    const double rate = static_cast<double>(done) / seconds;
    char speed[48];
    std::snprintf(speed, sizeof speed, "  %.0f pairs/s", rate);
    fields[kSpeed] = speed;
    // Rounded up, so 0 shows only once no pair is left: 1188 pairs at 640 a second take 1.86 s,
    // given as 2.
    const auto left = static_cast<std::uint64_t>(std::ceil(static_cast<double>(total - done) / rate));
    fields[kLeft] = "  " + DurationText(left, 1, 0) + " left";  // whole seconds, counted as frames at 1 Hz
  }
  // On a narrow terminal the least telling go first: the bar, then the time
  // left, the speed and the share; the counts always stay.
  const auto shown = [&] {
    std::size_t size = 0;
    for (const std::string& field : fields) size += field.size();
    return size;
  };
  for (const Field dropped : {kBar, kLeft, kSpeed, kPercent}) {
    // Measured again before each drop, so no more goes than must.
    if (width == 0 || shown() <= width) break;
    fields[dropped].clear();
  }
  std::string text;
  for (const std::string& field : fields) text += field;
  return text;
}

std::string PlainProgressText(std::uint64_t done, std::uint64_t total, double seconds) {
  done = std::min(done, total);
  std::string text = std::to_string(done) + "/" + std::to_string(total) + " pairs, " +
                     std::to_string(total == 0 ? 100 : done * 100 / total) + "%";
  if (done > 0 && seconds > 0) {
    const double rate = static_cast<double>(done) / seconds;
    char speed[48];
    std::snprintf(speed, sizeof speed, ", %.0f pairs/s", rate);
    const auto left = static_cast<std::uint64_t>(std::ceil(static_cast<double>(total - done) / rate));
    text += speed;
    text += ", " + DurationText(left, 1, 0) + " left";
  }
  return text;
}

}  // namespace corvane::tool
