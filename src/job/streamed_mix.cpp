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

struct Buffer {
  std::unique_ptr<std::uint8_t[]> bytes;
  std::size_t size;
};

Buffer NewBuffer(std::size_t size) { return {std::unique_ptr<std::uint8_t[]>(new (std::nothrow) std::uint8_t[size]), size}; }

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

// One pass over FIRST, mixing SECOND in when `second` is given; the bytes
// of FIRST must be the ones the measuring pass found.
Pass Write(WaveStream& first, WaveStream* second, int bits, const Measured& measured, const OutputHeader& header,
           Buffer& window, Buffer& other, OutputFile& output, int& error) {
  if (first.refusal() && !measured.Unchanged(first)) return Pass::FirstChanged;
  if (!output.writable()) return Pass::OutputFailed;
  const std::array<ConstBuffer, 1> head{{{header.data(), header.size()}}};
  if (!output.Write(head)) return Pass::OutputFailed;
  const std::size_t width = bits == 16 ? 2 : 1;
  std::uint64_t written = 0;
  for (;;) {
    const std::size_t got = first.Read(window.bytes.get(), window.size);
    if (first.refusal()) {
      error = first.readError();
      return error == 0 || !measured.Unchanged(first) ? Pass::FirstChanged : Pass::FirstFailed;
    }
    if (got == 0) break;
    if (second != nullptr) {
      const std::size_t from = second->Read(other.bytes.get(), got);
      if (second->refusal()) {
        error = second->readError();
        return Pass::SecondFailed;
      }
      const std::size_t count = std::min(got, from) / width;
      if (bits == 8) {
        mix::Mix8(window.bytes.get(), other.bytes.get(), count);
      } else {
        mix::Mix16(window.bytes.get(), other.bytes.get(), count);
      }
    }
    const std::array<ConstBuffer, 1> piece{{{window.bytes.get(), got}}};
    if (!output.Write(piece)) return Pass::OutputFailed;
    written += got;
  }
  if (second != nullptr) {
    // The module reads SECOND to its end, and takes none of it when it
    // cannot: so does this, passing what FIRST did not need.
    second->Pass(std::numeric_limits<std::uint64_t>::max());
    if (second->refusal()) {
      error = second->readError();
      return Pass::SecondFailed;
    }
  }
  // FIRST changed between the two passes (a recording going on, a file put
  // in its place): the header would lie about what follows it.
  if (written != measured.sampleBytes || !measured.Unchanged(first)) return Pass::FirstChanged;
  const std::uint8_t pad = 0;
  const std::array<ConstBuffer, 1> end{{{&pad, measured.sampleBytes & 1}}};
  return output.Write(end) && output.Commit() ? Pass::Done : Pass::OutputFailed;
}

}  // namespace

bool CanStream(const PathChar* firstPath) {
  const auto name = platform::FilePath(firstPath);
  std::error_code error;
  return name && std::filesystem::is_regular_file(*name, error);
}

void StreamMix(MixJob& job, const PathChar* firstPath, WaveStream& second,
               const std::function<OutputFile&()>& openOutput, std::size_t windowBytes) {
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
  OutputFile& output = openOutput();
  if (sampleBytes > kMostSavedSampleBytes) {
    output.Abandon(EFBIG);
    job.StreamFailed(Problem::OutputFailed);
    return;
  }
  const OutputHeader header = CanonicalHeader(job.first().header, static_cast<std::uint32_t>(sampleBytes));
  const int bits = job.first().header.bitsPerSample;
  const std::size_t width = bits == 16 ? 2 : 1;
  bool mix = Mixable(job);
  if (sampleBytes <= windowBytes) windowBytes = std::min(windowBytes, kShortWindowBytes);
  const std::size_t windowSize = std::max(width, windowBytes / width * width);
  Buffer window = NewBuffer(windowSize);
  Buffer other = NewBuffer(mix ? windowSize : 1);
  if (!window.bytes || !other.bytes) {
    output.Abandon(ENOMEM);
    job.StreamFailed(Problem::OutputFailed);
    return;
  }

  const Measured measured{firstPath, job.first().header, static_cast<std::uint32_t>(sampleBytes), version};
  OutputFile* into = &output;
  for (;;) {
    WaveStream first(firstPath);
    int error = 0;
    const Pass pass = Write(first, mix ? &second : nullptr, bits, measured, header, window, other, *into, error);
    switch (pass) {
      case Pass::Done:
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
        mix = false;
        break;
    }
  }
}

}  // namespace corvane
