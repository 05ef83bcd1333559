// A file name as the system's own command shell takes it, for the commands
// the tool's messages suggest a person run.
#pragma once

#include <string>

namespace corvane::platform {

// `name` as it is when the shell takes it so, else quoted; a name that
// starts with - gets the current folder before it, so no program reads it
// as an option.
std::string ShellWord(const std::string& name);

}  // namespace corvane::platform
