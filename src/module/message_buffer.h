// A message handed to a host in the host's own buffer.
#pragma once

#include <cstddef>
#include <string_view>

namespace corvane {

// Copies as much of the UTF-8 `message` as fits in `size` bytes with its
// NUL, cut only between characters, so a short buffer never ends inside
// one; nothing for a null buffer or a size of 0.
void CopyMessage(std::string_view message, char* buffer, std::size_t size) noexcept;

}  // namespace corvane
