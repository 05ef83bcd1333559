// Why the reader refuses a file, in the tool's words: for info's verdict,
// and for the line that write and play give about the same file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "sound/load_observer.h"

namespace corvane {

// A chunk id as printable text; other bytes as \xNN.
std::string IdText(const char (&id)[4]);

// "1 (PCM)", "0xFFFE (WAVE_FORMAT_EXTENSIBLE)".
std::string TagText(std::uint16_t tag);
std::uint16_t TagOf(const WaveFileHeader& header);

// Why a file that was opened and read is no PCM WAVE file. Empty for a file
// that could not be opened or read.
std::string WhyRefused(const RefusalReason& why);

}  // namespace corvane
