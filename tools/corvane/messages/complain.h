// The tool's one way of telling the person something went wrong: a line on
// stderr, prefixed with the program's name.
#pragma once

#include <string>
#include <vector>

namespace corvane::tool {

void Complain(const std::string& message);
// Each of `lines`, as the library's job gave them.
void Complain(const std::vector<std::string>& lines);

}  // namespace corvane::tool
