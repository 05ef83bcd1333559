#include "module/message_buffer.h"

#include <cstring>

namespace corvane {
namespace {

bool ContinuesACharacter(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

}  // namespace

void CopyMessage(std::string_view message, char* buffer, std::size_t size) noexcept {
  if (buffer == nullptr || size == 0) return;
  std::size_t length = message.size();
  if (length >= size) {
    length = size - 1;
    // Back to the first byte of the character that would be cut: at most
    // three continuation bytes follow it.
    for (int back = 0; back < 3 && length > 0 && ContinuesACharacter(message[length]); ++back) --length;
  }
  std::memcpy(buffer, message.data(), length);
  buffer[length] = '\0';
}

}  // namespace corvane
