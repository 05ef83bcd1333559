/*
 * Turns a sound's format and length into short texts for people to read. DurationText works in
 * whole units of the last digit shown, splits them into clock fields and uses Joined to attach the
 * fraction.
 */
#include "report/format_text.h"

#include <cstdio>

namespace corvane {
namespace {

std::string ChannelsText(int channels) {
  if (channels == 1) return "mono";
  if (channels == 2) return "stereo";
  return std::to_string(channels) + "-channel";
}

}  // namespace

std::string FormatText(const WaveFileHeader& header) {
  return std::to_string(header.samplesPerSecond) + " Hz " + ChannelsText(header.channels) + " " +
         std::to_string(header.bitsPerSample) + "-bit";
}

// `framesPerSecond` must not be 0, since it divides, and frames * scale * 2 must fit in 64 bits.
// With three decimals, 66150 frames at 44100 per second make 1500 units, shown as 0:01.500.
std::string DurationText(std::uint64_t frames, std::uint32_t framesPerSecond, int decimals) {
  std::uint64_t scale = 1;
  for (int digit = 0; digit < decimals; ++digit) scale *= 10;
  // Rounded once, to the last digit shown, and then carried up through the
  // seconds, minutes and hours: 59.9995 s is 1:00.000, never 0:60.000.
  const std::uint64_t units = (frames * scale * 2 + framesPerSecond) / (std::uint64_t{framesPerSecond} * 2);
  const std::uint64_t seconds = units / scale;
  const auto hours = static_cast<unsigned long long>(seconds / 3600);
  const auto minutes = static_cast<unsigned long long>(seconds / 60 % 60);
  const auto second = static_cast<unsigned long long>(seconds % 60);
  char text[64];
  if (hours > 0) {
    std::snprintf(text, sizeof text, "%llu:%02llu:%02llu", hours, minutes, second);
  } else {
    std::snprintf(text, sizeof text, "%llu:%02llu", minutes, second);
  }
  std::string duration = text;
  if (decimals > 0) {
    // With a scale of 1000, a remainder of 5 becomes "1005", and dropping the 1 leaves "005".
    const std::string fraction = std::to_string(scale + units % scale);  // "1" and the digits, zeros kept
    duration = Joined({duration, ".", std::string_view(fraction).substr(1)});
  }
  return duration;
}

std::string Joined(std::initializer_list<std::string_view> pieces) {
  std::string text;
  for (const std::string_view piece : pieces) text += piece;
  return text;
}

}  // namespace corvane
