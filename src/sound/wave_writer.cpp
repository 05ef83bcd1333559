// Save: a 44-byte header declaring the sound's format, then its samples.
#include <array>
#include <cerrno>
#include <cstring>
#include <limits>

#include "platform/output_file.h"
#include "sound/wave_format.h"
#include "sound/wave_sound.h"

namespace {

using corvane::kCanonicalHeaderBytes;
using corvane::kChunkHeaderBytes;
using corvane::OutputHeader;

struct OutputFormat {
  std::uint16_t channels = 1;
  std::uint32_t samplesPerSecond = 44100;
  std::uint16_t bitsPerSample = 16;
};

// The sound's own format when its header is a PCM WAVE header; otherwise
// (never loaded, or a file that failed the checks) mono 16-bit 44100 Hz.
OutputFormat FormatOf(const WaveFileHeader& header) {
  if (!corvane::PassesFormatChecks(header) || header.channels <= 0 || header.bitsPerSample <= 0) {
    return {};
  }
  return {static_cast<std::uint16_t>(header.channels), header.samplesPerSecond,
          static_cast<std::uint16_t>(header.bitsPerSample)};
}

void Put(OutputHeader& header, std::size_t offset, const char* text) {
  std::memcpy(header.data() + offset, text, 4);
}

template <typename Integer>
void Put(OutputHeader& header, std::size_t offset, Integer value) {
  std::memcpy(header.data() + offset, &value, sizeof value);  // little-endian host
}

OutputHeader HeaderFor(const OutputFormat& format, std::uint32_t sampleBytes) {
  const std::uint16_t blockAlignment = corvane::BlockAlignment(format.channels, format.bitsPerSample);
  OutputHeader header;
  Put(header, 0, "RIFF");
  // The RIFF size counts what follows its own field, pad byte included.
  Put(header, 4, static_cast<std::uint32_t>(kCanonicalHeaderBytes - kChunkHeaderBytes + sampleBytes + (sampleBytes & 1)));
  Put(header, 8, "WAVE");
  Put(header, corvane::kRiffHeaderBytes, "fmt ");
  Put(header, 16, std::uint32_t{16});
  Put(header, 20, std::uint16_t{WAVE_FORMAT_PCM});
  Put(header, 22, format.channels);
  Put(header, 24, format.samplesPerSecond);
  Put(header, 28, static_cast<std::uint32_t>(format.samplesPerSecond * blockAlignment));
  Put(header, 32, blockAlignment);
  Put(header, 34, format.bitsPerSample);
  Put(header, corvane::kFormatEndOffset, "data");
  Put(header, corvane::kFormatEndOffset + 4, sampleBytes);
  return header;
}

}  // namespace

corvane::OutputHeader corvane::CanonicalHeader(const WaveFileHeader& format, std::uint32_t sampleBytes) {
  return HeaderFor(FormatOf(format), sampleBytes);
}

int CWaveSound::Save(const PathChar* path) const {
  corvane::platform::OutputFile output(path);
  return Save(output);
}

int CWaveSound::Save(corvane::platform::OutputFile& output) const {
  // Past this the RIFF size field cannot count the data and its pad byte.
  if (sampleBytes > corvane::kMostSavedSampleBytes) {
    output.Abandon(EFBIG);
    return 0;
  }
  if (!output.writable()) return 0;
  const OutputHeader header = corvane::CanonicalHeader(this->header, sampleBytes);
  const std::uint8_t pad = 0;
  // The header, the samples and the pad byte in one gather write.
  const std::array<corvane::platform::ConstBuffer, 3> pieces{
      {{header.data(), header.size()}, {samples, sampleBytes}, {&pad, sampleBytes & 1}}};
  return output.Write(pieces) && output.Commit() ? 1 : 0;
}
