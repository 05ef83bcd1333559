// A POSIX shell's words: single quotes, with a quote inside closed and
// escaped.
#include <algorithm>
#include <cctype>
#include <string_view>

#include "platform/shell_word.h"

namespace corvane::platform {
namespace {

bool IsSafeInShell(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || std::string_view("/._-+,:=@%").find(c) != std::string_view::npos;
}

}  // namespace

std::string ShellWord(const std::string& name) {
  const std::string word = name.starts_with("-") ? "./" + name : name;
  if (!word.empty() && std::all_of(word.begin(), word.end(), IsSafeInShell)) return word;
  std::string quoted = "'";
  for (const char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

}  // namespace corvane::platform
