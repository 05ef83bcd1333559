// What every list format refuses as a name of a pair.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvane::list {

// Why `name` names no file of a pair, or nothing when it may.
std::optional<std::string> NameFault(std::string_view name);

}  // namespace corvane::list
