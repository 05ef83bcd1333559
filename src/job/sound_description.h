// What the reader sees in a file, told from the reader's own scan, and why
// it refuses one: the fields `corvane info` shows. Reads every sample, as a
// load would, in a window's memory; opens no audio output.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/file.h"

namespace corvane {

struct SoundDescription {
  struct Field {
    std::string name;
    std::string value;
  };
  // Why there is nothing to describe: the file cannot be opened or read.
  std::optional<std::string> failure;
  std::vector<Field> fields;
  bool loaded = false;  // it loads as PCM WAVE
};

SoundDescription DescribeSound(const platform::Argument& file);

}  // namespace corvane
