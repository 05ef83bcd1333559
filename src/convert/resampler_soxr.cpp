// The resampler of libsoxr, the one sox and ffmpeg use, at its high quality.
#include <soxr.h>

#include <new>

#include "convert/resampler.h"

namespace corvane::tool {
namespace {

// Frames taken out of the filter at a time.
constexpr std::size_t kOutputFrames = 4096;

class SoxrResampler final : public Resampler {
 public:
  SoxrResampler(soxr_t soxr, unsigned channels) : soxr_(soxr), channels_(channels) {}
  ~SoxrResampler() override { soxr_delete(soxr_); }
  SoxrResampler(const SoxrResampler&) = delete;
  SoxrResampler& operator=(const SoxrResampler&) = delete;

  void Process(const float* input, std::size_t frames, std::vector<float>& output) override {
    std::size_t taken = 0;
    std::size_t given = 0;
    // Until all the input is in and the filter has nothing more to give at once.
    do {
      const std::size_t start = output.size();
      output.resize(start + kOutputFrames * channels_);
      std::size_t used = 0;
      const float* rest = input != nullptr ? input + taken * channels_ : nullptr;
      if (soxr_process(soxr_, rest, frames - taken, &used, output.data() + start, kOutputFrames, &given) != nullptr) {
        throw std::bad_alloc();  // its only failure once made: memory
      }
      output.resize(start + given * channels_);
      taken += used;
    } while (taken < frames || given == kOutputFrames || (input == nullptr && given > 0));
  }

 private:
  soxr_t soxr_;
  unsigned channels_;
};

}  // namespace

bool ResamplerBuiltIn() { return true; }

std::unique_ptr<Resampler> MakeResampler(std::uint32_t inputRate, std::uint32_t outputRate, unsigned channels) {
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
  const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);  // the caller's thread only: batch has its own pool
  soxr_error_t error = nullptr;
  const soxr_t soxr = soxr_create(inputRate, outputRate, channels, &error, &io, &quality, &runtime);
  if (soxr == nullptr || error != nullptr) {
    if (soxr != nullptr) soxr_delete(soxr);
    return nullptr;
  }
  try {
    return std::make_unique<SoxrResampler>(soxr, channels);
  } catch (...) {
    soxr_delete(soxr);
    throw;
  }
}

}  // namespace corvane::tool
