/*
 * Words the reader's refusals as short phrases that fit inside a longer message, without a capital
 * or a full stop. WhyRefused picks the phrase by the refusal's kind and reads just the fields of
 * RefusalReason that belong to that kind. Format tags, whether from the format chunk or from a
 * standard sub-format, share TagText, so one tag reads the same in both places.
 */
#include "report/refusal_text.h"

#include <cstdio>
#include <cstring>

#include "sound/wave_format.h"

namespace corvane {
namespace {

struct TagName {
  std::uint16_t tag;
  const char* name;
};
constexpr TagName kTagNames[] = {
    {WAVE_FORMAT_PCM, "PCM"},
    {2, "ADPCM"},
    {3, "floating-point"},
    {6, "A-law"},
    {7, "mu-law"},
    {0x11, "IMA ADPCM"},
    {0x55, "MPEG layer 3"},
    {kFormatExtensible, "WAVE_FORMAT_EXTENSIBLE"},
};

// Below 10 decimal and hexadecimal agree, so the short form is clear; from 10 on it is four hex
// digits, so 0x11 gives "0x0011". The longest text is six characters and its terminator, which
// fits the 8 bytes.
std::string TagNumber(std::uint16_t tag) {
  if (tag < 10) return std::to_string(tag);
  char text[8];
  std::snprintf(text, sizeof text, "0x%04X", static_cast<unsigned>(tag));
  return text;
}

// Null for a tag outside the table; TagText then gives the number alone.
const char* TagNameOf(std::uint16_t tag) {
  for (const TagName& known : kTagNames) {
    if (known.tag == tag) return known.name;
  }
  return nullptr;
}

std::string NotPcmText(std::uint16_t tag) {
  if (tag == 3) return "format tag 3 is floating-point, not PCM";
  return "format tag " + TagText(tag) + " is not PCM";
}

// Only a standard GUID carries a format tag in its first two bytes. Any other is printed whole: 32
// digits, 4 hyphens and the terminator take 37 of the 40 bytes.
std::string SubFormatText(const SubFormat& subFormat) {
  if (subFormat.IsStandard() && subFormat.tag() == 3) return "the floating-point sub-format";
  if (subFormat.IsStandard()) return "sub-format " + TagText(subFormat.tag());
  // Printed as GUIDs are written: the first three fields little-endian.
  const std::uint8_t* b = subFormat.bytes;
  char text[40];
  std::snprintf(text, sizeof text, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", b[3], b[2],
                b[1], b[0], b[5], b[4], b[7], b[6], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
  return std::string("sub-format {") + text + "}";
}

}  // namespace

std::string IdText(const char (&id)[4]) {
  std::string text;
  for (const char c : id) {
    if (c >= 0x20 && c < 0x7F) {
      text += c;
    } else {
      char escaped[5];
      // Through unsigned char, a byte such as 0xE9 prints as \xE9; a negative char would widen to
      // eight digits and be cut short by the 5-byte buffer.
      std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned char>(c));
      text += escaped;
    }
  }
  return text;
}

std::string TagText(std::uint16_t tag) {
  const char* name = TagNameOf(tag);
  return TagNumber(tag) + (name != nullptr ? " (" + std::string(name) + ")" : "");
}

std::uint16_t TagOf(const WaveFileHeader& header) { return static_cast<std::uint16_t>(header.formatTag); }

std::string WhyRefused(const RefusalReason& why) {
  switch (why.why) {
    case Refusal::Empty:
      return "the file is empty";
    case Refusal::NotRiffWave:
      return "not a RIFF WAVE file";
    case Refusal::BigEndian:
      return "a big-endian RIFX WAVE file; only little-endian RIFF is read";
    case Refusal::CutInsideFormat:
      return "cut short inside its format chunk";
    case Refusal::NoFormat:
      // A zero first byte means that the scan reached the end of the file without meeting a data
      // chunk.
      if (why.metId[0] == 0) return "no `fmt ` chunk";
      return "no `fmt ` chunk before the `" + IdText(why.metId) + "` chunk at " + std::to_string(why.metOffset);
    case Refusal::NotPcm:
      return NotPcmText(why.formatTag);
    case Refusal::NoSubFormat:
      return "format tag 0xFFFE (WAVE_FORMAT_EXTENSIBLE) in a format chunk too short for its sub-format";
    case Refusal::SubFormatNotPcm:
      return "format tag 0xFFFE (WAVE_FORMAT_EXTENSIBLE) with " + SubFormatText(why.subFormat) + ", not PCM";
    case Refusal::TooLongForABlock:
      return "its " + std::to_string(why.dataBytes) + " bytes of samples are more than one sample block holds (" +
             std::to_string(kMostSampleBytes) + ")";
    case Refusal::CannotOpen:
    case Refusal::ReadError:
      break;  // told on stderr, in the system's words
  }
  // Callers test for this empty text and then leave the reason out.
  return {};
}

}  // namespace corvane
