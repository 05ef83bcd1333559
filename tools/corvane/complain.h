// The tool's one way of telling the person something went wrong: a line on
// stderr, prefixed with the program's name.
#pragma once

#include <string>

namespace corvane::tool {

void Complain(const std::string& message);

}  // namespace corvane::tool
