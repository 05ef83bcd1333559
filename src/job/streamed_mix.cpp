#include "job/streamed_mix.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <vector>

#include "mix/kernels.h"
#include "mix/mixable.h"
#include "sound/wave_format.h"
#include "sound/wave_stream.h"

namespace corvane {
namespace {

using platform::ConstBuffer;
using platform::OutputFile;
using platform::PathChar;

// Mixed as CWaveSound::Mix mixes: the same format, 8 or 16 bits.
bool Mixable(const MixJob& job) {
  const WaveFileHeader& a = job.first().header;
  const WaveFileHeader& b = job.second().header;
  return PassesFormatChecks(a) && PassesFormatChecks(b) && mix::SameFormat(a, b) && mix::MixesWidth(a.bitsPerSample);
}

// The kernel copies to and from a page boundary quickest, so every buffer
// starts on one (16 bytes in is where the C library puts a large block):
// with the writes after the first on the output's boundaries too, a
// 10-minute pair took a quarter less CPU time, measured.
constexpr std::align_val_t kPageAlignment{4096};

struct PageDelete {
  void operator()(std::uint8_t* bytes) const { ::operator delete[](bytes, kPageAlignment); }
};

struct Buffer {
  std::unique_ptr<std::uint8_t[], PageDelete> bytes;
  std::size_t size;
};

Buffer NewBuffer(std::size_t size) {
  return {std::unique_ptr<std::uint8_t[], PageDelete>(
              static_cast<std::uint8_t*>(::operator new[](size, kPageAlignment, std::nothrow))),
          size};
}

enum class Pass { Done, FirstFailed, FirstChanged, SecondFailed, OutputFailed };

// FIRST as the measuring pass found it, which the header declares.
struct Measured {
  const PathChar* path;
  WaveFileHeader header;
  std::uint32_t sampleBytes;
  std::optional<platform::FileVersion> version;

  // Whether FIRST, as `pass` read it, is still that file: the same format,
  // and no write, cut or replacement since it was measured.
  bool Unchanged(const WaveStream& pass) const {
    return std::memcmp(&pass.header(), &header, sizeof header) == 0 && version &&
           platform::VersionOf(*platform::FilePath(path)) == version;
  }
};

// What a pass does to each window of FIRST: mixes SECOND in, or nothing.
class WindowMixer {
 public:
  virtual ~WindowMixer() = default;
  // `got` bytes of FIRST from byte `at` on; false with the errno of SECOND's failed read.
  virtual bool Mix(std::uint8_t* window, std::size_t got, std::uint64_t at, int& error) = 0;
  // After the last window: false when SECOND failed.
  virtual bool Finish(int&) { return true; }
};

// Today's mix: SECOND read along with FIRST, sample for sample, or taken
// from `held` when it was read whole already.
class StreamedSecond final : public WindowMixer {
 public:
  StreamedSecond(WaveStream& second, const Buffer* held, Buffer& other, int bits)
      : second_(second), held_(held), other_(other), bits_(bits) {}

  bool Mix(std::uint8_t* window, std::size_t got, std::uint64_t at, int& error) override {
    const std::uint8_t* from = other_.bytes.get();
    std::size_t came = 0;
    if (held_ != nullptr) {
      from = held_->bytes.get() + std::min<std::uint64_t>(at, held_->size);
      came = static_cast<std::size_t>(held_->size - std::min<std::uint64_t>(at, held_->size));
    } else {
      came = second_.Read(other_.bytes.get(), got);
      if (second_.refusal()) {
        error = second_.readError();
        return false;
      }
    }
    const std::size_t count = std::min(got, came) / (bits_ == 16 ? 2 : 1);
    if (bits_ == 8) {
      mix::Mix8(window, from, count);
    } else {
      mix::Mix16(window, from, count);
    }
    return true;
  }

  // The module reads SECOND to its end, and takes none of it when it
  // cannot: so does this, passing what FIRST did not need.
  bool Finish(int& error) override {
    if (held_ != nullptr) return true;
    second_.Pass(std::numeric_limits<std::uint64_t>::max());
    if (!second_.refusal()) return true;
    error = second_.readError();
    return false;
  }

 private:
  WaveStream& second_;
  const Buffer* held_;
  Buffer& other_;
  int bits_;
};

// SECOND's frames wherever placement asks for them: held whole (a pipe, or
// a SECOND no larger than a window, which a short loop would otherwise
// reopen again and again), or read from its file, opened again to go back.
class PlacedFrames {
 public:
  PlacedFrames(const PathChar* path, std::uint32_t frameBytes) : path_(path), frameBytes_(frameBytes) {}

  void Hold(Buffer whole) { whole_ = std::move(whole); }
  // SECOND's bytes when they are held whole, else null.
  const Buffer* held() const { return whole_.bytes ? &whole_ : nullptr; }

  // `frames` from `frame` on into `target`; false with the errno when SECOND cannot be read.
  bool Read(std::uint64_t frame, std::uint64_t frames, std::uint8_t* target, int& error) {
    const std::uint64_t from = frame * frameBytes_;
    const std::uint64_t bytes = frames * frameBytes_;
    if (whole_.bytes) {
      if (from + bytes > whole_.size) return Failed(error, kChangedWhileRead);
      std::memcpy(target, whole_.bytes.get() + from, bytes);
      return true;
    }
    if (!stream_ || from < position_) {
      stream_.emplace(path_);
      position_ = 0;
    }
    if (stream_->refusal()) return Failed(error, stream_->readError());
    position_ += stream_->Pass(from - position_);
    const std::size_t got = stream_->Read(target, bytes);
    position_ += got;
    if (stream_->refusal()) return Failed(error, stream_->readError());
    // SECOND grew shorter since it was measured.
    if (position_ != from + bytes) return Failed(error, kChangedWhileRead);
    return true;
  }

 private:
  static bool Failed(int& error, int why) {
    error = why != 0 ? why : kChangedWhileRead;
    return false;
  }

  const PathChar* path_;
  std::uint32_t frameBytes_;
  Buffer whole_;
  std::optional<WaveStream> stream_;
  std::uint64_t position_ = 0;
};

// The runs placement gives for a window, read into `other` where they land.
template <typename Each>
bool EachRun(const PairMix& pair, PlacedFrames& frames, Buffer& other, std::uint64_t windowStart,
             std::uint64_t windowFrames, int& error, Each&& each) {
  bool read = true;
  const std::uint32_t frameBytes = pair.frameBytes();
  pair.placement().RunsFor(windowStart, windowFrames, [&](const mix::PlacedRun& run) {
    if (!read) return;
    std::uint8_t* into = other.bytes.get() + run.windowFrame * frameBytes;
    read = frames.Read(run.secondFrame, run.frames, into, error);
    if (read) each(run, into);
  });
  return read;
}

// SECOND placed and scaled by the controls.
class PlacedSecond final : public WindowMixer {
 public:
  PlacedSecond(PairMix& pair, PlacedFrames& frames, Buffer& other) : pair_(pair), frames_(frames), other_(other) {}

  bool Mix(std::uint8_t* window, std::size_t got, std::uint64_t at, int& error) override {
    const std::uint32_t frameBytes = pair_.frameBytes();
    return EachRun(pair_, frames_, other_, at / frameBytes, got / frameBytes, error,
                   [&](const mix::PlacedRun& run, const std::uint8_t* second) {
                     pair_.MixRun(window + run.windowFrame * frameBytes, second, run.frames);
                   });
  }

 private:
  PairMix& pair_;
  PlacedFrames& frames_;
  Buffer& other_;
};

// One pass over FIRST, each window through `mixer` when there is one; the
// bytes of FIRST must be the ones the measuring pass found. Windows hold
// whole units (samples, or frames where SECOND is placed).
Pass Write(WaveStream& first, WindowMixer* mixer, const Measured& measured, const OutputHeader& header,
           Buffer& window, std::size_t unit, OutputFile& output, int& error) {
  if (first.refusal() && !measured.Unchanged(first)) return Pass::FirstChanged;
  if (!output.writable()) return Pass::OutputFailed;
  // The header leads the first window in its buffer, so that the windows
  // after it start on the output's page boundaries (and, for a FIRST whose
  // samples follow a plain header, on its own too).
  std::size_t lead = window.size >= header.size() + unit ? header.size() : 0;
  if (lead == 0) {
    const std::array<ConstBuffer, 1> head{{{header.data(), header.size()}}};
    if (!output.Write(head)) return Pass::OutputFailed;
  }
  std::memcpy(window.bytes.get(), header.data(), lead);
  std::uint64_t written = 0;
  for (;;) {
    std::uint8_t* samples = window.bytes.get() + lead;
    const std::size_t got = first.Read(samples, (window.size - lead) / unit * unit);
    if (first.refusal()) {
      error = first.readError();
      return error == 0 || !measured.Unchanged(first) ? Pass::FirstChanged : Pass::FirstFailed;
    }
    if (got == 0 && lead == 0) break;
    if (got > 0 && mixer != nullptr && !mixer->Mix(samples, got, written, error)) return Pass::SecondFailed;
    const std::array<ConstBuffer, 1> piece{{{window.bytes.get(), lead + got}}};
    if (!output.Write(piece)) return Pass::OutputFailed;
    written += got;
    if (got == 0) break;
    lead = 0;
  }
  if (mixer != nullptr && !mixer->Finish(error)) return Pass::SecondFailed;
  // FIRST changed between the two passes (a recording going on, a file put
  // in its place): the header would lie about what follows it.
  if (written != measured.sampleBytes || !measured.Unchanged(first)) return Pass::FirstChanged;
  const std::uint8_t pad = 0;
  const std::array<ConstBuffer, 1> end{{{&pad, measured.sampleBytes & 1}}};
  return output.Write(end) && output.Commit() ? Pass::Done : Pass::OutputFailed;
}

// SECOND's sample bytes: measured by a pass of its own where it is a
// regular file, else read whole from `second` into `held`.
std::optional<std::uint64_t> SecondBytes(const PathChar* secondPath, WaveStream& second, Buffer& held, int& error) {
  if (secondPath != nullptr && CanStream(secondPath)) {
    WaveStream measure(secondPath);
    const std::uint64_t bytes = measure.Pass(std::numeric_limits<std::uint64_t>::max());
    if (!measure.refusal()) return bytes;
    error = measure.readError() != 0 ? measure.readError() : kChangedWhileRead;
    return std::nullopt;
  }
  std::vector<std::uint8_t> bytes;
  std::array<std::uint8_t, 1 << 16> piece;
  for (;;) {
    const std::size_t got = second.Read(piece.data(), piece.size());
    if (second.refusal()) {
      error = second.readError();
      return std::nullopt;
    }
    if (got == 0) break;
    bytes.insert(bytes.end(), piece.data(), piece.data() + got);
  }
  held = NewBuffer(std::max<std::size_t>(bytes.size(), 1));
  if (!held.bytes) {
    error = ENOMEM;
    return std::nullopt;
  }
  std::memcpy(held.bytes.get(), bytes.data(), bytes.size());
  held.size = bytes.size();
  return bytes.size();
}

// The powers of FIRST and of SECOND's placed frames, one pass over FIRST.
Pass MeasurePower(const PathChar* firstPath, PairMix& pair, PlacedFrames& frames, Buffer& window, Buffer& other,
                  int& error) {
  WaveStream first(firstPath);
  mix::Power power;
  const std::uint32_t frameBytes = pair.frameBytes();
  std::uint64_t at = 0;
  for (;;) {
    const std::size_t got = first.Read(window.bytes.get(), window.size);
    if (first.refusal()) {
      error = first.readError() != 0 ? first.readError() : kChangedWhileRead;
      return Pass::FirstFailed;
    }
    if (got == 0) break;
    if (!EachRun(pair, frames, other, at / frameBytes, got / frameBytes, error,
                 [&](const mix::PlacedRun& run, const std::uint8_t* second) {
                   pair.AddRunPower(power, window.bytes.get() + run.windowFrame * frameBytes, second, run.frames);
                 })) {
      return Pass::SecondFailed;
    }
    at += got;
  }
  pair.Measured(power);
  return Pass::Done;
}

}  // namespace

bool CanStream(const PathChar* firstPath) {
  const auto name = platform::FilePath(firstPath);
  std::error_code error;
  return name && std::filesystem::is_regular_file(*name, error);
}

void StreamMix(MixJob& job, const PathChar* firstPath, WaveStream& second,
               const std::function<OutputFile&()>& openOutput, const PairControls* controls,
               const PathChar* secondPath, std::size_t windowBytes) {
  // The header declares the data's size, so FIRST is measured first, by the
  // same scan: its data bodies passed, not read.
  std::uint64_t sampleBytes = 0;
  // FIRST streams only as a regular file, which has a name the system takes.
  const std::optional<platform::FileVersion> version = platform::VersionOf(*platform::FilePath(firstPath));
  {
    WaveStream measure(firstPath);
    sampleBytes = measure.Pass(std::numeric_limits<std::uint64_t>::max());
    if (measure.refusal()) {
      // It passed the format checks a moment ago: a refusal of no errno now
      // is a change.
      job.StreamFailed(Problem::FirstCannotRead, measure.readError() != 0 ? measure.readError() : kChangedWhileRead);
      return;
    }
  }
  bool mix = Mixable(job);
  const WaveFileHeader& format = job.first().header;
  const std::uint32_t frameBytes = std::max<std::uint32_t>(BlockAlignment(format.channels, format.bitsPerSample), 1);
  // With controls, SECOND is placed frame by frame: it is measured (or held
  // whole) before the output is begun.
  const bool placed = mix && controls != nullptr && controls->controls.Asked();
  PlacedFrames frames(secondPath, frameBytes);
  std::optional<PairMix> pair;
  if (placed) {
    Buffer held;
    int error = 0;
    const auto secondBytes = SecondBytes(secondPath, second, held, error);
    if (!secondBytes) {
      job.StreamFailed(error == ENOMEM ? Problem::OutputFailed : Problem::SecondCannotRead, error);
      mix = false;
    } else {
      if (held.bytes) {
        frames.Hold(std::move(held));
      } else if (*secondBytes <= windowBytes) {
        // A short SECOND looped would be opened again for every turn.
        Buffer whole = NewBuffer(std::max<std::size_t>(static_cast<std::size_t>(*secondBytes), 1));
        WaveStream again(secondPath);
        if (whole.bytes) {
          whole.size = again.Read(whole.bytes.get(), static_cast<std::size_t>(*secondBytes));
          if (!again.refusal()) frames.Hold(std::move(whole));
        }
      }
      pair.emplace(controls->controls, controls->names, format, sampleBytes / frameBytes, *secondBytes / frameBytes);
    }
  }
  OutputFile& output = openOutput();
  if (sampleBytes > kMostSavedSampleBytes) {
    output.Abandon(EFBIG);
    job.StreamFailed(Problem::OutputFailed);
    return;
  }
  const OutputHeader header = CanonicalHeader(format, static_cast<std::uint32_t>(sampleBytes));
  const int bits = format.bitsPerSample;
  const std::size_t width = bits == 16 ? 2 : 1;
  if (sampleBytes <= windowBytes) windowBytes = std::min(windowBytes, kShortWindowBytes);
  // Placed windows hold whole frames, so a run never splits one.
  const std::size_t unit = pair ? frameBytes : width;
  const std::size_t windowSize = std::max(unit, windowBytes / unit * unit);
  Buffer window = NewBuffer(windowSize);
  Buffer other = NewBuffer(mix ? windowSize : 1);
  if (!window.bytes || !other.bytes) {
    output.Abandon(ENOMEM);
    job.StreamFailed(Problem::OutputFailed);
    return;
  }
  if (pair && !pair->problem() && pair->NeedsPower()) {
    int error = 0;
    switch (MeasurePower(firstPath, *pair, frames, window, other, error)) {
      case Pass::FirstFailed:
        output.Abandon(error);
        job.StreamFailed(Problem::FirstCannotRead, error);
        return;
      case Pass::SecondFailed:
        job.StreamFailed(Problem::SecondCannotRead, error);
        mix = false;
        break;
      default:
        break;
    }
  }
  if (pair && mix) {
    job.Placed(pair->done(), pair->problem());
    if (pair->problem()) mix = false;
  }
  StreamedSecond streamed(second, frames.held(), other, bits);
  std::optional<PlacedSecond> placedSecond;
  if (pair && !pair->Plain()) placedSecond.emplace(*pair, frames, other);
  WindowMixer* mixer = !mix ? nullptr : placedSecond ? static_cast<WindowMixer*>(&*placedSecond) : &streamed;

  const Measured measured{firstPath, format, static_cast<std::uint32_t>(sampleBytes), version};
  OutputFile* into = &output;
  for (;;) {
    WaveStream first(firstPath);
    int error = 0;
    const Pass pass = Write(first, mixer, measured, header, window, unit, *into, error);
    switch (pass) {
      case Pass::Done:
        if (placedSecond && mixer != nullptr) job.Placed(pair->done(), std::nullopt);
        return;
      case Pass::FirstFailed:
        into->Abandon(error);
        job.StreamFailed(Problem::FirstCannotRead, error);
        return;
      case Pass::FirstChanged:
        into->Abandon(EAGAIN);  // none of it goes out
        job.StreamFailed(Problem::FirstCannotRead, kChangedWhileRead);
        return;
      case Pass::OutputFailed:
        job.StreamFailed(Problem::OutputFailed);
        return;
      case Pass::SecondFailed:
        // None of SECOND is kept, as Load keeps none of a file it cannot
        // read: FIRST goes out unmixed, from the start.
        into->Abandon(error);
        job.StreamFailed(Problem::SecondCannotRead, error);
        into = &openOutput();
        mixer = nullptr;
        break;
    }
  }
}

}  // namespace corvane
