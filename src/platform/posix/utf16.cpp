/*
 * Converts names between UTF-8 and UTF-16 without losing bytes that are not UTF-8, and spells such
 * bytes in hex for messages. Both functions that read bytes step through them with DecodeUtf8 and,
 * when it fails, resume one byte after the place it started, so a broken sequence is taken byte by
 * byte. The way back from UTF-16 restores those bytes directly and sends real code points through
 * AppendUtf8.
 */
#include "platform/posix/utf16.h"

namespace corvane::platform {
namespace {

bool IsHighSurrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// U+DC80..U+DCFF: the bytes 0x80..0xFF of a name that is not UTF-8. Bytes
// under 0x80 are always valid UTF-8 on their own.
constexpr char32_t kByteSurrogates = 0xDC00;
bool IsByteSurrogate(char32_t unit) { return unit >= 0xDC80 && unit <= 0xDCFF; }

// Expects a code point up to 0x10FFFF that is no surrogate, and does not check. U+20AC takes the
// three-byte branch and becomes E2 82 AC.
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

// The code point of the UTF-8 sequence at `text[i]`, advancing `i`; nothing
// for a malformed, overlong or surrogate sequence.
std::optional<char32_t> DecodeUtf8(const std::string& text, std::size_t& i) {
  // `i` must be inside `text` on entry. After a failure it may stand anywhere in the broken
  // sequence, so callers go back to the start they saved.
  const auto lead = static_cast<unsigned char>(text[i++]);
  if (lead < 0x80) return lead;
  int length;
  char32_t code;
  if ((lead & 0xE0) == 0xC0) {
    length = 1, code = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 2, code = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 3, code = lead & 0x07;
  } else {
    return std::nullopt;
  }
  for (int k = 0; k < length; ++k, ++i) {
    if (i >= text.size() || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) return std::nullopt;
    code = (code << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
  }
  // Indexed by the number of continuation bytes: C0 80 has one and decodes to 0, which is under
  // 0x80 and so refused as overlong.
  static constexpr char32_t kSmallest[] = {0, 0x80, 0x800, 0x10000};
  if (code < kSmallest[length] || code > 0x10FFFF || IsHighSurrogate(code) || IsLowSurrogate(code)) {
    return std::nullopt;
  }
  return code;
}

}  // namespace

std::optional<std::u16string> Utf8ToUtf16(const std::string& text) {
  std::u16string out;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t start = i;
    const auto code = DecodeUtf8(text, i);
    if (!code) {
      // A byte that starts no valid sequence stands for itself, as a lone
      // surrogate no valid UTF-8 can spell; decoding goes on after it.
      i = start + 1;
      // A stray 0xE9 becomes U+DCE9, which Utf16ToUtf8 turns back into 0xE9.
      out += static_cast<char16_t>(kByteSurrogates + static_cast<unsigned char>(text[start]));
    } else if (*code == 0) {
      // Utf16ToUtf8 stops at the first zero unit, so a NUL inside a name would cut it short.
      return std::nullopt;
    } else if (*code < 0x10000) {
      out += static_cast<char16_t>(*code);
    } else {
      // For U+1F600 the remainder is 0xF600: its upper bits 0x3D give D83D, its lower ten bits
      // 0x200 give DE00.
      out += static_cast<char16_t>(0xD800 + ((*code - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((*code - 0x10000) & 0x3FF));
    }
  }
  return out;
}

std::optional<std::string> Utf16ToUtf8(const char16_t* text) {
  std::string out;
  for (const char16_t* unit = text; *unit != 0; ++unit) {
    char32_t code = *unit;
    if (IsHighSurrogate(code)) {
      // Reading one unit ahead stays within the string: after the last unit comes the terminating
      // zero, which fails this test.
      if (!IsLowSurrogate(unit[1])) return std::nullopt;
      code = 0x10000 + ((code - 0xD800) << 10) + (unit[1] - 0xDC00);
      ++unit;
    } else if (IsByteSurrogate(code)) {
      out += static_cast<char>(code - kByteSurrogates);
      continue;
    } else if (IsLowSurrogate(code)) {
      return std::nullopt;
    }
    AppendUtf8(out, code);
  }
  return out;
}

std::string EscapedUtf8(const std::string& bytes) {
  std::string out;
  for (std::size_t i = 0; i < bytes.size();) {
    const std::size_t start = i;
    if (DecodeUtf8(bytes, i)) {
      out.append(bytes, start, i - start);
    } else {
      i = start + 1;
      static constexpr char kDigits[] = "0123456789ABCDEF";
      const auto byte = static_cast<unsigned char>(bytes[start]);
      out += {'\\', 'x', kDigits[byte >> 4], kDigits[byte & 0xF]};
    }
  }
  return out;
}

}  // namespace corvane::platform
