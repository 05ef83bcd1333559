#pragma once

#include <optional>
#include <string>

namespace corvane::platform {

// A file name on Linux is bytes, and any of them may be passed. The bytes
// that are not UTF-8 travel through UTF-16 as lone surrogates U+DC80..U+DCFF,
// one for each byte, and come back as the same bytes: every name has a
// UTF-16 spelling, and that spelling names the same file.

// The bytes for a NUL-terminated UTF-16 string; nothing when it holds a lone
// surrogate other than those, which no name can stand for.
std::optional<std::string> Utf16ToUtf8(const char16_t* text);

// UTF-16 for a name; nothing only for one that holds a NUL.
std::optional<std::u16string> Utf8ToUtf16(const std::string& text);

// The name for a message: its UTF-8 as it is, other bytes as \xNN.
std::string EscapedUtf8(const std::string& bytes);

}  // namespace corvane::platform
