#include "platform/posix/utf16.h"

namespace corvane::platform {
namespace {

bool IsHighSurrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

void AppendUtf8(std::string& out, char32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

}  // namespace

std::optional<std::string> Utf16ToUtf8(const char16_t* text) {
  std::string out;
  for (const char16_t* unit = text; *unit != 0; ++unit) {
    char32_t code = *unit;
    if (IsHighSurrogate(code)) {
      if (!IsLowSurrogate(unit[1])) return std::nullopt;
      code = 0x10000 + ((code - 0xD800) << 10) + (unit[1] - 0xDC00);
      ++unit;
    } else if (IsLowSurrogate(code)) {
      return std::nullopt;
    }
    AppendUtf8(out, code);
  }
  return out;
}

}  // namespace corvane::platform
