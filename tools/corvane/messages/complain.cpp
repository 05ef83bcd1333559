/*
 * Writes messages to stderr behind the program's name, a list one by one, an empty list as
 * nothing.
 */
#include "messages/complain.h"

#include <cstdio>

namespace corvane::tool {

void Complain(const std::string& message) { std::fprintf(stderr, "corvane: %s\n", message.c_str()); }

void Complain(const std::vector<std::string>& lines) {
  for (const std::string& line : lines) Complain(line);
}

}  // namespace corvane::tool
