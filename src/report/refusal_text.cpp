#include "report/refusal_text.h"

#include <cstdio>
#include <cstring>

#include "sound/wave_format.h"

namespace corvane {
namespace {

constexpr std::uint16_t kExtensible = 0xFFFE;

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
    {kExtensible, "WAVE_FORMAT_EXTENSIBLE"},
};

std::string TagNumber(std::uint16_t tag) {
  if (tag < 10) return std::to_string(tag);
  char text[8];
  std::snprintf(text, sizeof text, "0x%04X", static_cast<unsigned>(tag));
  return text;
}

const char* TagNameOf(std::uint16_t tag) {
  for (const TagName& known : kTagNames) {
    if (known.tag == tag) return known.name;
  }
  return nullptr;
}

std::string NotPcmText(std::uint16_t tag) {
  if (tag == 3) return "format tag 3 is floating-point, not PCM";
  // An extensible file may hold PCM samples, but not in the plain layout.
  if (tag == kExtensible) return "format tag 0xFFFE (WAVE_FORMAT_EXTENSIBLE) is not plain PCM";
  return "format tag " + TagText(tag) + " is not PCM";
}

}  // namespace

std::string IdText(const char (&id)[4]) {
  std::string text;
  for (const char c : id) {
    if (c >= 0x20 && c < 0x7F) {
      text += c;
    } else {
      char escaped[5];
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

std::string WhyRefused(Refusal why, const WaveFileHeader& header) {
  switch (why) {
    case Refusal::NotRiffWave:
      return "not a RIFF WAVE file";
    case Refusal::CutInsideFormat:
      return "cut short inside its format chunk";
    case Refusal::FormatNotFirst:
      return "no `fmt ` chunk at offset 12: a " + IdText(header.formatId) + " chunk comes first";
    case Refusal::NotPcm:
      return NotPcmText(TagOf(header));
    case Refusal::CannotOpen:
    case Refusal::ReadError:
      break;  // told on stderr, in the system's words
  }
  return {};
}

std::optional<Refusal> RefusalShownBy(const WaveFileHeader& header) {
  if (std::memcmp(header.formType, "WAVE", 4) != 0) return Refusal::NotRiffWave;
  static constexpr char kZeroes[4] = {};
  if (std::memcmp(header.formatId, kZeroes, 4) == 0) return std::nullopt;  // cut short, or an id of zeroes
  if (std::memcmp(header.formatId, "fmt", 3) != 0) return Refusal::FormatNotFirst;
  if (header.formatTag != WAVE_FORMAT_PCM) return Refusal::NotPcm;
  return std::nullopt;
}

std::string ConversionHint(const WaveFileHeader& header) {
  // sox writes 24-bit and multi-channel files extensible; its wavpcm type
  // writes the same samples plainly.
  if (std::memcmp(header.formatId, "fmt", 3) == 0 && TagOf(header) == kExtensible) {
    return "sox in.wav -t wavpcm out.wav writes it as plain PCM";
  }
  return {};
}

}  // namespace corvane
