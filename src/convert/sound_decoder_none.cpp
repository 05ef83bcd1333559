// A build without libsndfile (Windows, cross builds): --convert decodes
// nothing our own reader does not read.
#include "convert/sound_decoder.h"

namespace corvane {

DecoderState Decoding() { return DecoderState::NotBuiltIn; }

const char* DecoderLibraryName() { return ""; }

std::unique_ptr<SoundDecoder> OpenDecoder(const platform::PathChar*, std::string&) { return nullptr; }

}  // namespace corvane
