#include "report/file_type.h"

#include <cstdint>
#include <cstring>

namespace corvane {
namespace {

// A signature: `bytes` at `offset`.
struct Signature {
  std::size_t offset;
  const char* bytes;
  FileType type;
};

// The common sound files, and a few others that get renamed .wav. MP3 and
// Ogg go to ffmpeg: sox reads MP3 only with libsox-fmt-mp3, and Ogg Opus
// only with libsox-fmt-opus.
constexpr Signature kSignatures[] = {
    {0, "ID3", {"MP3", ""}},
    {0, "OggS", {"Ogg", ""}},
    {0, "fLaC", {"FLAC", "flac"}},
    {4, "ftyp", {"MP4 or M4A", ""}},
    {0, "caff", {"CAF", "caf"}},
    {0, ".snd", {"Sun/NeXT AU", "au"}},
    {0, "wvpk", {"WavPack", "wv"}},
    {0, "MAC ", {"Monkey's Audio", ""}},
    {0, "#!AMR", {"AMR", "amr-nb"}},
};

bool Has(const std::uint8_t* start, std::size_t offset, const char* bytes) {
  return std::memcmp(start + offset, bytes, std::strlen(bytes)) == 0;
}

}  // namespace

std::optional<FileType> TypeShownBy(const WaveFileHeader& header) {
  std::uint8_t start[12];
  std::memcpy(start, &header, sizeof start);
  if (Has(start, 0, "FORM") && (Has(start, 8, "AIFF") || Has(start, 8, "AIFC"))) return FileType{"AIFF", "aiff"};
  for (const Signature& signature : kSignatures) {
    if (Has(start, signature.offset, signature.bytes)) return signature.type;
  }
  // An MPEG audio frame without an ID3 tag: eleven set bits of sync, a layer.
  if (start[0] == 0xFF && (start[1] & 0xE0) == 0xE0 && (start[1] & 0x06) != 0) return FileType{"MP3", ""};
  // ADTS AAC: twelve bits of sync, layer 0.
  if (start[0] == 0xFF && (start[1] & 0xF6) == 0xF0) return FileType{"AAC", ""};
  return std::nullopt;
}

}  // namespace corvane
