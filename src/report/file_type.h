// What a file that is no RIFF WAVE file is, as its first bytes show: an MP3
// renamed .wav says "looks like MP3", not only what it is not.
#pragma once

#include <optional>
#include <string>

#include "sound/wave_sound.h"

namespace corvane {

struct FileType {
  const char* name;     // "MP3", "Ogg", "FLAC"
  const char* soxType;  // sox's -t for it, or empty when sox reads no such file
};

// The type the first 12 bytes (the RIFF header's place in `header`) show,
// when they show one.
std::optional<FileType> TypeShownBy(const WaveFileHeader& header);

}  // namespace corvane
