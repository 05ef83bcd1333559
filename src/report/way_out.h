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

// The command that writes a copy of `name` beside it as plain PCM: in
// `target`'s rate, channels and width when there is one ("sox voice.wav -r
// 44100 -c 2 -b 16 voice-44k.wav"), else 16-bit in its own rate and
// channels. sox's, unless the file's real `type`, when its name does not
// tell it, is one that sox does not read: then ffmpeg's.
std::string PlainCopyCommand(const platform::Argument& name, const WaveFileHeader* target,
                             const std::optional<FileType>& type = std::nullopt);

// What follows the reason for refusing `name`, starting "; " or ", ", or
// nothing: what its first bytes show, and the command that writes a plain
// PCM copy that loads, in `target`'s format (the FIRST called `targetName`)
// when there is one. Damaged files and files of no known type have none.
std::string RefusalWayOut(const RefusalReason& why, const WaveFileHeader& header, const platform::Argument& name,
                          const WaveFileHeader* target = nullptr, const std::string& targetName = "");

}  // namespace corvane
