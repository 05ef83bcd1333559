// The resampler of libsoxr, the one sox and ffmpeg use, at its high quality,
// loaded the first time a rate is converted.
#include <new>

#include "convert/resampler.h"
#include "platform/posix/soxr_library.h"

namespace corvane {
namespace {

using platform::SoxrLibrary;

// Frames taken out of the filter at a time.
constexpr std::size_t kOutputFrames = 4096;

class SoxrResampler final : public Resampler {
 public:
  SoxrResampler(const SoxrLibrary& soxr, platform::soxr_t resampler, unsigned channels)
      : soxr_(soxr), resampler_(resampler), channels_(channels) {}
  ~SoxrResampler() override { soxr_.soxr_delete(resampler_); }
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
      if (soxr_.soxr_process(resampler_, rest, frames - taken, &used, output.data() + start, kOutputFrames, &given) !=
          nullptr) {
        throw std::bad_alloc();  // its only failure once made: memory
      }
      output.resize(start + given * channels_);
      taken += used;
    } while (taken < frames || given == kOutputFrames || (input == nullptr && given > 0));
  }

 private:
  const SoxrLibrary& soxr_;
  platform::soxr_t resampler_;
  unsigned channels_;
};

}  // namespace

ResamplerState Resampling() {
  return platform::SystemSoxrLibrary() != nullptr ? ResamplerState::Ready : ResamplerState::LibraryMissing;
}

const char* ResamplerLibraryName() { return platform::kSoxrFileName; }

std::unique_ptr<Resampler> MakeResampler(std::uint32_t inputRate, std::uint32_t outputRate, unsigned channels) {
  const SoxrLibrary* soxr = platform::SystemSoxrLibrary();
  if (soxr == nullptr) return nullptr;
  const platform::SoxrIoSpec io = soxr->soxr_io_spec(platform::kSoxrFloat32Interleaved, platform::kSoxrFloat32Interleaved);
  const platform::SoxrQualitySpec quality = soxr->soxr_quality_spec(platform::kSoxrHighQuality, 0);
  const platform::SoxrRuntimeSpec runtime = soxr->soxr_runtime_spec(1);  // the caller's thread only: batch has its own pool
  platform::soxr_error_t error = nullptr;
  const platform::soxr_t resampler = soxr->soxr_create(inputRate, outputRate, channels, &error, &io, &quality, &runtime);
  if (resampler == nullptr || error != nullptr) {
    if (resampler != nullptr) soxr->soxr_delete(resampler);
    return nullptr;
  }
  try {
    return std::make_unique<SoxrResampler>(*soxr, resampler, channels);
  } catch (...) {
    soxr->soxr_delete(resampler);
    throw;
  }
}

}  // namespace corvane
