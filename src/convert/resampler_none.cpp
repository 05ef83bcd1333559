// A build without libsoxr: --convert brings channels and widths, but no rate.
#include "convert/resampler.h"

namespace corvane::tool {

bool ResamplerBuiltIn() { return false; }

std::unique_ptr<Resampler> MakeResampler(std::uint32_t, std::uint32_t, unsigned) { return nullptr; }

}  // namespace corvane::tool
