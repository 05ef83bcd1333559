// Folders made as `mkdir -p` makes them: with every parent that is missing,
// and no fault when another process makes one of them at the same moment.
#pragma once

#include <optional>
#include <string>

#include "platform/file.h"

namespace corvane::platform {

// Nothing when `folder` is there or was made; else the message
// "cannot make the folder FOLDER: reason".
std::optional<std::string> MakeFolder(const Argument& folder);

// The same for the folder an OUTPUT goes into, named as the output names
// it; nothing to do for a name without a folder.
std::optional<std::string> MakeFolderOf(const Argument& output);

}  // namespace corvane::platform
