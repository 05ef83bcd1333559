/*
 * Builds the status line from the mix and the bytes heard so far, keeping nothing between calls.
 * StatusText cuts the position to whole frames for the times, bar and percentage; unless paused,
 * it has PeakLevel scan the stretch just before that position and Meter turn the peak into
 * decibels and a bar.
 */
#include "console_status.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "format_text.h"
#include "sound/wave_format.h"

namespace corvane::tool {
namespace {

constexpr int kProgressCells = 20;
constexpr int kMeterCells = 10;
constexpr double kMeterFloorDb = -60.0;  // an empty meter: quieter than this
// The meter reads the samples heard since the line was last drawn.
constexpr std::uint64_t kRedrawsPerSecond = 10;

// `filled` must lie within 0 and `cells`: a negative count would become a huge size.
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
      // Stops before an odd last byte, which is no whole sample.
      for (std::uint64_t i = begin; i + 1 < end; i += 2) {
        std::int16_t sample;
        std::memcpy(&sample, mix.samples + i, sizeof sample);
        // Widened to int first, so -32768 gives 32768 and a level of exactly 1.0.
        peak = std::max(peak, std::abs(static_cast<int>(sample)));
      }
      return peak / 32768.0;
    default:
      return std::nullopt;
  }
}

std::string Meter(double level) {
  // Silence has no finite logarithm, so it gets its own text.
  if (level <= 0) return "  -inf dBFS [" + Bar(0, kMeterCells, '|', ' ') + "]";
  const double db = 20 * std::log10(level);
  // Maps -60..0 dB onto 0..10 cells: -30 dB fills 5. Quieter levels come out negative, hence the
  // clamp below.
  const long filled = std::lround((db - kMeterFloorDb) / -kMeterFloorDb * kMeterCells);
  char text[16];
  std::snprintf(text, sizeof text, "%6.1f", db);
  return std::string(text) + " dBFS [" +
         Bar(static_cast<int>(std::clamp<long>(filled, 0, kMeterCells)), kMeterCells, '|', ' ') + "]";
}

}  // namespace

std::string StatusText(const CWaveSound& mix, std::uint64_t heardBytes, bool paused) {
  const std::uint16_t blockAlignment = BlockAlignment(mix.header.channels, mix.header.bitsPerSample);
  const std::uint64_t bytesPerSecond = std::uint64_t{mix.header.samplesPerSecond} * blockAlignment;
  // Also catches a zero block alignment, which the divisions below could not take.
  if (bytesPerSecond == 0 || mix.samples == nullptr) return "";
  const std::uint64_t total = mix.sampleBytes;
  const std::uint64_t heard = std::min(heardBytes, total) / blockAlignment * blockAlignment;

  const std::uint64_t percent = total == 0 ? 100 : heard * 100 / total;
  const int progressFilled = static_cast<int>(total == 0 ? kProgressCells : heard * kProgressCells / total);
  const std::uint32_t rate = mix.header.samplesPerSecond;
  std::string line = DurationText(heard / blockAlignment, rate, 1) + " / " +
                     DurationText(total / blockAlignment, rate, 1) + "  [" +
                     Bar(progressFilled, kProgressCells, '#', '-') + "] ";
  char percentText[8];
  std::snprintf(percentText, sizeof percentText, "%3u%%", static_cast<unsigned>(percent));
  line += percentText;

  if (paused) return line + "  paused";
  // A tenth of a second in whole frames, at least one: 44100 Hz in 4-byte frames gives 4410
  // frames, 17640 bytes.
  const std::uint64_t window =
      std::max<std::uint64_t>(bytesPerSecond / kRedrawsPerSecond / blockAlignment, 1) * blockAlignment;
  // Near the start the window shrinks to what was heard, so the subtraction cannot wrap.
  const std::uint64_t begin = heard - std::min(heard, window);
  if (const std::optional<double> level = PeakLevel(mix, begin, heard)) line += "  " + Meter(*level);
  return line;
}

}  // namespace corvane::tool
