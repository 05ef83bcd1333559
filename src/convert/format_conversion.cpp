#include "convert/format_conversion.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <memory>
#include <new>
#include <vector>

#include "convert/pcm_samples.h"
#include "convert/resampler.h"

namespace corvane {
namespace {

// Frames of SECOND read at a time.
constexpr std::size_t kInputFrames = 4096;

// Where the converted frames go: the first `wanted` frames, FIRST's length
// (a part frame counted whole), and no more. The block grows as frames come,
// so a short SECOND under a long FIRST takes no more than its own length.
class ConvertedFrames {
 public:
  ConvertedFrames(std::size_t wanted, int channels, int bitsPerSample)
      : wanted_(wanted), channels_(channels), bits_(bitsPerSample),
        frameBytes_(static_cast<std::size_t>(channels) * static_cast<std::size_t>(bitsPerSample / 8)) {
    Reserve(std::min(wanted_, kFirstFrames));
  }
  ~ConvertedFrames() { std::free(block_); }
  ConvertedFrames(const ConvertedFrames&) = delete;
  ConvertedFrames& operator=(const ConvertedFrames&) = delete;

  bool Full() const { return made_ == wanted_; }

  // Frames of `sourceChannels` (1, or FIRST's count), interleaved: a mono
  // frame goes to every channel.
  void Add(const std::vector<float>& frames, int sourceChannels) {
    const auto step = static_cast<std::size_t>(sourceChannels);
    for (std::size_t at = 0; at + step <= frames.size() && !Full(); at += step, ++made_) {
      if (made_ == capacity_) Reserve(std::min(wanted_, capacity_ * 2));
      std::uint8_t* frame = block_ + made_ * frameBytes_;
      for (int channel = 0; channel < channels_; ++channel) {
        const float value = frames[at + (step == 1 ? 0 : static_cast<std::size_t>(channel))];
        EncodeSample(value, frame + channel * (bits_ / 8), bits_);
      }
    }
  }

  // Hands the block to `sound`, which frees it.
  void MoveInto(CWaveSound& sound) {
    sound.Close();
    sound.samples = block_;
    // FIRST's own count bounds it, but for the part frame: the mix takes no more.
    sound.sampleBytes = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(made_ * frameBytes_, std::numeric_limits<std::uint32_t>::max()));
    block_ = nullptr;
  }

 private:
  // Frames the block holds at first: a second of a CD's rate.
  static constexpr std::size_t kFirstFrames = 44100;

  // At least a byte, so that even no frames are samples the mix may take.
  void Reserve(std::size_t frames) {
    auto* grown = static_cast<std::uint8_t*>(std::realloc(block_, std::max<std::size_t>(1, frames * frameBytes_)));
    if (grown == nullptr) throw std::bad_alloc();  // the block so far is still freed
    block_ = grown;
    capacity_ = frames;
  }

  std::size_t wanted_;
  int channels_;
  int bits_;
  std::size_t frameBytes_;
  std::uint8_t* block_ = nullptr;
  std::size_t capacity_ = 0;
  std::size_t made_ = 0;
};

}  // namespace

std::optional<ConversionRefusal> FormatConversion::Convert(const CWaveSound& first, const CWaveSound& second,
                                                           CWaveSound& converted) const {
  const WaveFileHeader& to = first.header;
  const WaveFileHeader& from = second.header;
  if (const auto refusal = ConversionRefusalFor(from, to)) return refusal;

  // Stereo is brought to mono before the rate, mono to more channels after
  // it, as sox orders them: the resampler takes the fewer channels.
  const int channels = from.channels == 2 && to.channels == 1 ? 1 : from.channels;
  std::unique_ptr<Resampler> resampler;
  if (from.samplesPerSecond != to.samplesPerSecond) {
    switch (Resampling()) {
      case ResamplerState::NotBuiltIn: return ConversionRefusal::RateNotBuiltIn;
      case ResamplerState::LibraryMissing: return ConversionRefusal::RateLibraryMissing;
      case ResamplerState::Ready: break;
    }
    resampler = MakeResampler(from.samplesPerSecond, to.samplesPerSecond, static_cast<unsigned>(channels));
    if (!resampler) return ConversionRefusal::RateNotConverted;
  }

  const std::size_t inputSampleBytes = static_cast<std::size_t>(from.bitsPerSample / 8);
  const std::size_t inputFrameBytes = inputSampleBytes * static_cast<std::size_t>(from.channels);
  const std::size_t outputFrameBytes =
      static_cast<std::size_t>(to.bitsPerSample / 8) * static_cast<std::size_t>(to.channels);
  ConvertedFrames out((first.sampleBytes + outputFrameBytes - 1) / outputFrameBytes, to.channels, to.bitsPerSample);

  const std::size_t inputFrames = second.sampleBytes / inputFrameBytes;
  std::vector<float> input;
  std::vector<float> resampled;
  for (std::size_t taken = 0; taken < inputFrames && !out.Full();) {
    const std::size_t count = std::min(kInputFrames, inputFrames - taken);
    input.clear();
    for (std::size_t frame = 0; frame < count; ++frame) {
      const std::uint8_t* at = second.samples + (taken + frame) * inputFrameBytes;
      if (channels != from.channels) {
        input.push_back((DecodedSample(at, from.bitsPerSample) +
                         DecodedSample(at + inputSampleBytes, from.bitsPerSample)) * 0.5f);
        continue;
      }
      for (int channel = 0; channel < channels; ++channel) {
        input.push_back(DecodedSample(at + channel * inputSampleBytes, from.bitsPerSample));
      }
    }
    taken += count;
    if (!resampler) {
      out.Add(input, channels);
      continue;
    }
    resampled.clear();
    resampler->Process(input.data(), count, resampled);
    out.Add(resampled, channels);
  }
  if (resampler && !out.Full()) {
    resampled.clear();
    resampler->Process(nullptr, 0, resampled);
    out.Add(resampled, channels);
  }

  converted.header = first.header;
  out.MoveInto(converted);
  return std::nullopt;
}

}  // namespace corvane
