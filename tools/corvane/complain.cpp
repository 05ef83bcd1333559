/*
 * Prints through `%s`, so a percent sign in the message stays literal.
 */
#include "complain.h"

#include <cstdio>

namespace corvane::tool {

void Complain(const std::string& message) { std::fprintf(stderr, "corvane: %s\n", message.c_str()); }

}  // namespace corvane::tool
