// A stream of interleaved float frames brought from one sample rate to
// another, at the high quality that sox and ffmpeg resample at.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace corvane::tool {

class Resampler {
 public:
  virtual ~Resampler() = default;
  // Takes `frames` frames of `input` and appends to `output` what comes out
  // so far; with `input` null, the input has ended and what the filter
  // still holds comes out.
  virtual void Process(const float* input, std::size_t frames, std::vector<float>& output) = 0;
};

// False in a build without a resampler (no libsoxr where it was built).
bool ResamplerBuiltIn();

// From `inputRate` to `outputRate`; null when this build has none or it
// takes no such rates.
std::unique_ptr<Resampler> MakeResampler(std::uint32_t inputRate, std::uint32_t outputRate, unsigned channels);

}  // namespace corvane::tool
