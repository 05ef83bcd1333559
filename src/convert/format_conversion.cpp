#include "convert/format_conversion.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "convert/pcm_samples.h"
#include "convert/resampler.h"
#include "convert/sound_decoder.h"
#include "sound/wave_format.h"

namespace corvane {
namespace {

// Frames of SECOND read at a time.
constexpr std::size_t kInputFrames = 4096;

// The header of plain PCM in this format, as a decoded sound holds it.
WaveFileHeader PcmFormat(int channels, std::uint32_t rate, int bits) {
  WaveFileHeader format{};
  std::memcpy(format.riffId, "RIFF", 4);
  format.riffSize = kFormatEndOffset - kChunkHeaderBytes;
  std::memcpy(format.formType, "WAVE", 4);
  std::memcpy(format.formatId, "fmt ", 4);
  format.formatSize = kFormatBytes;
  format.formatTag = WAVE_FORMAT_PCM;
  format.channels = static_cast<std::int16_t>(channels);
  format.samplesPerSecond = rate;
  format.blockAlignment = BlockAlignment(channels, bits);
  format.averageBytesPerSecond = rate * format.blockAlignment;
  format.bitsPerSample = static_cast<std::int16_t>(bits);
  return format;
}

// The frames of a sound in `format` that a mix into `first` reaches once
// converted, and a second more for the resampler's filter, whose output
// depends on a few milliseconds of what follows: a sound cut there
// converts to the same frames as the whole of it. Nothing where `first`
// holds no rate or channels to go by.
std::optional<std::size_t> FramesReached(const CWaveSound& first, const WaveFileHeader& format) {
  const std::uint64_t firstFrameBytes = BlockAlignment(first.header.channels, first.header.bitsPerSample);
  if (firstFrameBytes == 0 || first.header.samplesPerSecond == 0) return std::nullopt;
  const std::uint64_t firstFrames = (first.sampleBytes + firstFrameBytes - 1) / firstFrameBytes;
  const std::uint64_t rate = format.samplesPerSecond;
  const std::uint64_t frames = firstFrames * rate / first.header.samplesPerSecond + rate + kInputFrames;
  return static_cast<std::size_t>(std::min<std::uint64_t>(frames, std::numeric_limits<std::size_t>::max()));
}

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

  // `count` samples of frames of `sourceChannels` (no more than this
  // block's), interleaved: to more channels, channel j is a copy of source
  // channel j modulo their count.
  template <typename Sample>
  void Add(const Sample* frames, std::size_t count, int sourceChannels) {
    const auto step = static_cast<std::size_t>(sourceChannels);
    for (std::size_t at = 0; at + step <= count && !Full(); at += step, ++made_) {
      if (made_ == capacity_) Reserve(std::min(wanted_, capacity_ * 2));
      std::uint8_t* frame = block_ + made_ * frameBytes_;
      for (int channel = 0; channel < channels_; ++channel) {
        EncodeSample(frames[at + static_cast<std::size_t>(channel) % step], frame + channel * (bits_ / 8), bits_);
      }
    }
  }
  void Add(const std::vector<float>& frames, int sourceChannels) { Add(frames.data(), frames.size(), sourceChannels); }

  // Hands the block to `sound`, in `format`, which frees it.
  void MoveInto(CWaveSound& sound, const WaveFileHeader& format) {
    // FIRST's own count bounds it, but for the part frame: the mix takes no more.
    const auto bytes = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(made_ * frameBytes_, std::numeric_limits<std::uint32_t>::max()));
    sound.TakeSamples(format, block_, bytes);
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

  // Channels are brought down before the rate and up after it, as sox
  // orders them: the resampler takes the fewer channels.
  const int channels = std::min(from.channels, to.channels);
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
      // To fewer channels, channel j is the average of source channels j,
      // j + channels, j + 2 * channels...; to as many, each is itself.
      for (int channel = 0; channel < channels; ++channel) {
        float sum = 0;
        int count = 0;
        for (int source = channel; source < from.channels; source += channels, ++count) {
          sum += DecodedSample(at + static_cast<std::size_t>(source) * inputSampleBytes, from.bitsPerSample);
        }
        input.push_back(sum / static_cast<float>(count));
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

  out.MoveInto(converted, first.header);
  return std::nullopt;
}

std::optional<DecodeRefusal> FormatConversion::Decode(const platform::PathChar* path, CWaveSound& decoded,
                                                      const CWaveSound* mixedInto) const {
  switch (Decoding()) {
    case DecoderState::NotBuiltIn: return DecodeRefusal{ConversionRefusal::DecoderNotBuiltIn, ""};
    case DecoderState::LibraryMissing: return DecodeRefusal{ConversionRefusal::DecoderLibraryMissing, ""};
    case DecoderState::Ready: break;
  }
  // Our own reader has read a pipe's bytes already: what is left of them is no file.
  const auto name = platform::FilePath(path);
  std::error_code error;
  if (!name || !std::filesystem::is_regular_file(*name, error)) {
    return DecodeRefusal{ConversionRefusal::NotDecoded, "it is not a regular file, which other formats are decoded from"};
  }
  std::string why;
  const std::unique_ptr<SoundDecoder> decoder = OpenDecoder(path, why);
  if (!decoder) return DecodeRefusal{ConversionRefusal::NotDecoded, why};
  const int channels = decoder->channels();
  constexpr int kBits = 16;
  const WaveFileHeader format = PcmFormat(channels, static_cast<std::uint32_t>(decoder->rate()), kBits);
  const std::size_t frameBytes = format.blockAlignment;
  const std::size_t most = kMostSavedSampleBytes / frameBytes;
  const std::optional<std::size_t> reach = mixedInto != nullptr ? FramesReached(*mixedInto, format) : std::nullopt;
  ConvertedFrames out(std::min(most, reach.value_or(most)), channels, kBits);
  std::vector<double> frames(kInputFrames * static_cast<std::size_t>(channels));
  for (;;) {
    const std::size_t got = decoder->Read(frames.data(), kInputFrames);
    if (got == 0) break;
    if (out.Full() && reach) break;
    if (out.Full()) return DecodeRefusal{ConversionRefusal::NotDecoded, "it holds more 16-bit samples than a WAVE file can"};
    out.Add(frames.data(), got * static_cast<std::size_t>(channels), channels);
  }
  // None of a file that fails part way is kept, as our own reader keeps none.
  if (auto failure = decoder->Failure()) return DecodeRefusal{ConversionRefusal::NotDecoded, std::move(*failure)};
  out.MoveInto(decoded, format);
  return std::nullopt;
}

}  // namespace corvane
