#pragma once

#include <optional>
#include <string>

namespace corvane::platform {

// UTF-8 for a NUL-terminated UTF-16 string; nothing when it holds a lone
// surrogate, which no UTF-8 name can stand for.
std::optional<std::string> Utf16ToUtf8(const char16_t* text);

}  // namespace corvane::platform
