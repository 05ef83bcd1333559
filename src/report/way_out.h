// The way out of a refusal or a format mismatch, in words a person can run:
// the sox command that writes a plain PCM copy of a file.
#pragma once

#include <optional>
#include <string>

#include "platform/file.h"
#include "report/file_type.h"
#include "sound/load_refusal.h"
#include "sound/wave_sound.h"

namespace corvane {

// The format a copy of SECOND takes to mix with `first`: FIRST's rate and
// channels, in FIRST's width where the mix takes it, else 16-bit, the
// width FIRST itself must be copied to.
WaveFileHeader MixedFormatOf(const WaveFileHeader& first);

// A command that writes a copy of a file, and the name of the copy.
struct PlainCopy {
  std::string command;
  std::string name;
};

// The copy of `name` as plain PCM: in `target`'s rate, channels and width
// when there is one ("sox cafe.wav -r 44100 -c 1 -b 16 cafe-mono.wav"),
// else 16-bit in its own rate and channels. The copy is named after the
// file without its extension, with what it changes of `source` (the file's
// own format, when known) after it: -16bit, -mono, -44k, or together. It
// stands beside the file, or in the current folder for a file under /dev.
// sox's, unless the file's real `type`, when its name does not tell it, is
// one that sox does not read: then ffmpeg's.
PlainCopy PlainCopyOf(const platform::Argument& name, const WaveFileHeader* source, const WaveFileHeader* target,
                      const std::optional<FileType>& type = std::nullopt);

// What follows the reason for refusing `name`, starting "; " or ", ", or
// nothing: what its first bytes show, and the command that writes a plain
// PCM copy that loads, in `target`'s format (that of `targetName`) when
// there is one. Damaged files and files of no known type have none.
std::string RefusalWayOut(const RefusalReason& why, const WaveFileHeader& header, const platform::Argument& name,
                          const WaveFileHeader* target = nullptr, const std::string& targetName = "");

}  // namespace corvane
