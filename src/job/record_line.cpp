/*
 * Builds a pair's record line by joining JSON by hand: the output's name passes through the
 * escaping helper, numbers are printed bare, and an SNR that was not set becomes null.
 */
#include "job/record_line.h"

#include <cstdio>

namespace corvane {
namespace {

std::string Quoted(const std::string& text) {
  std::string quoted = "\"";
  for (const char c : text) {
    // Compared unsigned, since plain char may be negative: a UTF-8 byte such as 0xC3 would then
    // fall below 0x20 and be escaped.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      quoted += '\\';
      quoted += c;
    } else if (byte < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
      quoted += escaped;
    } else {
      quoted += c;
    }
  }
  return quoted + "\"";
}

// Enough digits to tell any two doubles apart.
std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

}  // namespace

std::string RecordLine(const std::string& output, const JobEnd& end) {
  const MixDone& done = end.done;
  return "{\"output\":" + Quoted(output) + ",\"status\":" + std::to_string(static_cast<int>(end.status)) +
         ",\"gain_db\":" + Number(done.gainDb) + ",\"snr_db\":" + (done.snrDb ? Number(*done.snrDb) : "null") +
         ",\"at\":" + std::to_string(done.at) + ",\"offset\":" + std::to_string(done.offset) +
         ",\"loops\":" + std::to_string(done.loops) + ",\"saturated\":" + std::to_string(done.saturated) + "}\n";
}

std::string ClippedText(const JobEnd& end) {
  if (end.done.saturated == 0) return "";
  return std::to_string(end.done.saturated) + (end.done.saturated == 1 ? " sample" : " samples") + " clipped";
}

}  // namespace corvane
