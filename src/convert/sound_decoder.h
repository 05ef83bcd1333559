// A sound file of a format our own reader does not take (WAVE of other
// widths and encodings, AIFF, FLAC, Ogg Vorbis, Opus, MP3), decoded by
// libsndfile into frames of samples from -1 to 1, for --convert.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "platform/file.h"

namespace corvane {

class SoundDecoder {
 public:
  virtual ~SoundDecoder() = default;
  virtual int channels() const = 0;
  virtual int rate() const = 0;
  // Up to `frames` interleaved frames into `into`: fewer only at the end
  // of the sound, or when it cannot be decoded further.
  virtual std::size_t Read(double* into, std::size_t frames) = 0;
  // Why it could not decode further, in the decoder's own words; nothing
  // when the reads so far ended at the end of the sound.
  virtual std::optional<std::string> Failure() const = 0;
};

enum class DecoderState {
  NotBuiltIn,      // a build that has none (Windows, cross builds)
  LibraryMissing,  // this machine lacks the library it is loaded from
  Ready,
};
// Loads the decoder's library the first time it is asked.
DecoderState Decoding();
// The file the library is loaded from, for the words when it is missing.
const char* DecoderLibraryName();

// The decoder of `path`; null, with the library's own words in `why`, when
// it finds no sound there it can decode.
std::unique_ptr<SoundDecoder> OpenDecoder(const platform::PathChar* path, std::string& why);

}  // namespace corvane
