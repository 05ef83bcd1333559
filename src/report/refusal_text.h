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

// Why a file that was opened and read is no PCM WAVE file; `header` holds
// what the reader kept of it. Empty for a file that could not be opened or read.
std::string WhyRefused(Refusal why, const WaveFileHeader& header);

// Which refusal the header that a failed load kept shows: the reader keeps
// the bytes that it read, and zeroes a format chunk that the file cut short.
std::optional<Refusal> RefusalShownBy(const WaveFileHeader& header);

// How to turn a refused file into one that loads, where a common tool can.
std::string ConversionHint(const WaveFileHeader& header);

}  // namespace corvane
