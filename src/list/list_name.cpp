#include "list/list_name.h"

namespace corvane::list {

std::optional<std::string> NameFault(std::string_view name) {
  if (name.empty()) return "an empty name is not a file";
  // Standard input is the list itself, and standard output would take every pair.
  if (name == "-") return "- is no file in a list; name the file";
  return std::nullopt;
}

}  // namespace corvane::list
