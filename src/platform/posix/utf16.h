#pragma once

#include <optional>
#include <string>

namespace corvane::platform {

// UTF-8 for a NUL-terminated UTF-16 string; nothing when it holds a lone
// surrogate, which no UTF-8 name can stand for.
std::optional<std::string> Utf16ToUtf8(const char16_t* text);

// UTF-16 for a UTF-8 string; nothing when it is not valid UTF-8 (a file
// name of arbitrary bytes has no UTF-16 spelling).
std::optional<std::u16string> Utf8ToUtf16(const std::string& text);

}  // namespace corvane::platform
