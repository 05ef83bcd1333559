// The words of cmd and PowerShell alike: double quotes around a name with a
// space or a character either treats as its own. A Windows name holds no
// double quote, and backslashes and the drive's colon need no quoting.
#include <algorithm>
#include <string_view>

#include "platform/shell_word.h"

namespace corvane::platform {
namespace {

bool NeedsQuotes(char c) { return std::string_view(" \t&|<>^%!()[]{};,=`'$@#").find(c) != std::string_view::npos; }

}  // namespace

std::string ShellWord(const std::string& name) {
  const std::string word = name.starts_with("-") ? ".\\" + name : name;
  if (!word.empty() && std::none_of(word.begin(), word.end(), NeedsQuotes)) return word;
  return "\"" + word + "\"";
}

}  // namespace corvane::platform
