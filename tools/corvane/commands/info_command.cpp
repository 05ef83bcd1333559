// corvane info FILE...: the library's description of each file, one field a
// line, a blank line between files.
#include <cstdio>

#include "cli/commands.h"
#include "cli/exit_status.h"
#include "job/sound_description.h"
#include "messages/complain.h"

namespace corvane::tool {

int RunInfo(const Invocation& invocation) {
  bool allLoaded = true;
  bool described = false;
  for (const Argument& file : invocation.files) {
    const SoundDescription description = DescribeSound(file);
    allLoaded = allLoaded && description.loaded;
    if (description.failure) {
      Complain(*description.failure);
      continue;
    }
    if (described) std::putchar('\n');
    described = true;
    for (const auto& [name, value] : description.fields) std::printf("%-12s: %s\n", name.c_str(), value.c_str());
  }
  return allLoaded ? kDone : kFailed;
}

}  // namespace corvane::tool
