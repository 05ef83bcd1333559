// A build without a resampler (Windows, cross builds): conversion brings
// channels and widths, but no rate.
#include "convert/resampler.h"

namespace corvane {

ResamplerState Resampling() { return ResamplerState::NotBuiltIn; }

const char* ResamplerLibraryName() { return ""; }

std::unique_ptr<Resampler> MakeResampler(std::uint32_t, std::uint32_t, unsigned) { return nullptr; }

}  // namespace corvane
