// A stream of interleaved float frames brought from one sample rate to
// another, at the high quality that sox and ffmpeg resample at.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace corvane {

class Resampler {
 public:
  virtual ~Resampler() = default;
  // Takes `frames` frames of `input` and appends to `output` what comes out
  // so far; with `input` null, the input has ended and what the filter
  // still holds comes out.
  virtual void Process(const float* input, std::size_t frames, std::vector<float>& output) = 0;
};

enum class ResamplerState {
  NotBuiltIn,      // a build that has none (Windows, cross builds)
  LibraryMissing,  // this machine lacks the library it is loaded from
  Ready,
};
// Loads the resampler's library the first time it is asked.
ResamplerState Resampling();
// The file the library is loaded from, for the words when it is missing.
const char* ResamplerLibraryName();

// From `inputRate` to `outputRate`; null when this build has none or it
// takes no such rates.
std::unique_ptr<Resampler> MakeResampler(std::uint32_t inputRate, std::uint32_t outputRate, unsigned channels);

}  // namespace corvane
