#include "terminal/console_status.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "report/format_text.h"
#include "sound/wave_format.h"

namespace corvane::tool {
namespace {

constexpr int kProgressCells = 20;
constexpr int kMeterCells = 10;
constexpr double kMeterFloorDb = -60.0;  // an empty meter: quieter than this
// The meter reads the samples heard since the line was last drawn.
constexpr std::uint64_t kRedrawsPerSecond = 10;

std::string Bar(int filled, int cells, char on, char off) {
  return std::string(static_cast<std::size_t>(filled), on) +
         std::string(static_cast<std::size_t>(cells - filled), off);
}

// The largest distance from silence in [begin, end) as a fraction of full
// scale; nothing for a sample width the meter does not read.
std::optional<double> PeakLevel(const CWaveSound& mix, std::uint64_t begin, std::uint64_t end) {
  int peak = 0;
  switch (mix.header.bitsPerSample) {
    case 8:  // unsigned, silence at 128
      for (std::uint64_t i = begin; i < end; ++i) peak = std::max(peak, std::abs(mix.samples[i] - 128));
      return peak / 128.0;
    case 16:
      for (std::uint64_t i = begin; i + 1 < end; i += 2) {
        std::int16_t sample;
        std::memcpy(&sample, mix.samples + i, sizeof sample);
        peak = std::max(peak, std::abs(static_cast<int>(sample)));
      }
      return peak / 32768.0;
    default:
      return std::nullopt;
  }
}

// The level as a number, and as a meter from the floor to full scale.
std::string LevelNumber(double level) {
  if (level <= 0) return "  -inf dBFS";
  char text[16];
  std::snprintf(text, sizeof text, "%6.1f dBFS", 20 * std::log10(level));
  return text;
}

std::string MeterBar(double level) {
  const double db = level > 0 ? 20 * std::log10(level) : kMeterFloorDb;
  const long filled = std::lround((db - kMeterFloorDb) / -kMeterFloorDb * kMeterCells);
  return Joined({"[", Bar(static_cast<int>(std::clamp<long>(filled, 0, kMeterCells)), kMeterCells, '|', ' '), "]"});
}

// One part of the line, with the space before it. The higher `keep`, the
// longer it stays on a narrow terminal.
struct Field {
  std::string text;
  int keep;
};

// The fields that fit in `width` (0: any), dropped whole, the least telling
// first, so that no number is ever cut; nothing when not even the time fits.
std::string Fit(std::vector<Field> fields, std::size_t width) {
  const auto length = [&] {
    std::size_t total = 0;
    for (const Field& field : fields) total += field.text.size();
    return total;
  };
  while (width > 0 && !fields.empty() && length() > width) {
    fields.erase(std::min_element(fields.begin(), fields.end(),
                                  [](const Field& a, const Field& b) { return a.keep < b.keep; }));
  }
  std::string line;
  for (const Field& field : fields) line += field.text;
  return line;
}

}  // namespace

std::string StatusText(const CWaveSound& mix, std::uint64_t heardBytes, bool paused, std::size_t width) {
  const std::uint16_t blockAlignment = BlockAlignment(mix.header.channels, mix.header.bitsPerSample);
  const std::uint64_t bytesPerSecond = std::uint64_t{mix.header.samplesPerSecond} * blockAlignment;
  if (bytesPerSecond == 0 || mix.samples == nullptr) return "";
  const std::uint64_t total = mix.sampleBytes;
  const std::uint64_t heard = std::min(heardBytes, total) / blockAlignment * blockAlignment;

  const std::uint64_t percent = total == 0 ? 100 : heard * 100 / total;
  const int progressFilled = static_cast<int>(total == 0 ? kProgressCells : heard * kProgressCells / total);
  const std::uint32_t rate = mix.header.samplesPerSecond;
  char percentText[8];
  std::snprintf(percentText, sizeof percentText, " %3u%%", static_cast<unsigned>(percent));
  std::vector<Field> fields = {
      {DurationText(heard / blockAlignment, rate, 1) + " / " + DurationText(total / blockAlignment, rate, 1), 5},
      {Joined({"  [", Bar(progressFilled, kProgressCells, '#', '-'), "]"}), 1},
      {percentText, 3},
  };
  if (paused) {
    fields.push_back({"  paused", 4});
  } else if (heard == 0 && total > 0) {
    // A sink waking from suspension can take a second or two.
    fields.push_back({"  output starting", 4});
  } else {
    const std::uint64_t window =
        std::max<std::uint64_t>(bytesPerSecond / kRedrawsPerSecond / blockAlignment, 1) * blockAlignment;
    const std::uint64_t begin = heard - std::min(heard, window);
    if (const std::optional<double> level = PeakLevel(mix, begin, heard)) {
      fields.push_back({Joined({"  ", LevelNumber(*level)}), 2});
      fields.push_back({Joined({" ", MeterBar(*level)}), 0});
    }
  }
  return Fit(std::move(fields), width);
}

}  // namespace corvane::tool
