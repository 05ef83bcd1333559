/*
 * Builds the one-line format phrase from a header's rate, channel count and sample width; counts
 * other than one and two stay numeric, as "6-channel".
 */
#include "format_text.h"

namespace corvane::tool {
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

}  // namespace corvane::tool
