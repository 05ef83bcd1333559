// The decoder of libsndfile, loaded the first time a file needs it.
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <mutex>

#include "convert/sound_decoder.h"
#include "platform/posix/sndfile_library.h"

namespace corvane {
namespace {

using platform::SndfileLibrary;

class SndfileDecoder final : public SoundDecoder {
 public:
  SndfileDecoder(const SndfileLibrary& sndfile, int descriptor, platform::SNDFILE* file,
                 const platform::SndfileInfo& info)
      : sndfile_(sndfile), descriptor_(descriptor), file_(file), info_(info) {}
  ~SndfileDecoder() override {
    sndfile_.sf_close(file_);
    ::close(descriptor_);
  }
  SndfileDecoder(const SndfileDecoder&) = delete;
  SndfileDecoder& operator=(const SndfileDecoder&) = delete;

  int channels() const override { return info_.channels; }
  int rate() const override { return info_.samplerate; }

  std::size_t Read(double* into, std::size_t frames) override {
    const platform::sf_count_t got =
        sndfile_.sf_readf_double(file_, into, static_cast<platform::sf_count_t>(frames));
    return got > 0 ? static_cast<std::size_t>(got) : 0;
  }

  std::optional<std::string> Failure() const override {
    if (sndfile_.sf_error(file_) == 0) return std::nullopt;
    return std::string(sndfile_.sf_strerror(file_));
  }

 private:
  const SndfileLibrary& sndfile_;
  int descriptor_;  // ours to close: libsndfile is told to leave it
  platform::SNDFILE* file_;
  platform::SndfileInfo info_;
};

}  // namespace

DecoderState Decoding() {
  return platform::SystemSndfileLibrary() != nullptr ? DecoderState::Ready : DecoderState::LibraryMissing;
}

const char* DecoderLibraryName() { return platform::kSndfileFileName; }

std::unique_ptr<SoundDecoder> OpenDecoder(const platform::PathChar* path, std::string& why) {
  const SndfileLibrary* sndfile = platform::SystemSndfileLibrary();
  if (sndfile == nullptr) return nullptr;
  // Opened as our own reader opens it, so a name is spelt the same way.
  errno = 0;
  const int descriptor = platform::OpenForReading(path);
  if (descriptor < 0) {
    why = errno != 0 ? std::strerror(errno) : "not a name this system can pass on";
    return nullptr;
  }
  platform::SndfileInfo info{};
  platform::SNDFILE* file = nullptr;
  {
    // A failed open leaves its words in one buffer of the whole library:
    // batch workers open files at once, so the open and the words are read
    // one thread at a time.
    static std::mutex opening;
    const std::lock_guard<std::mutex> lock(opening);
    file = sndfile->sf_open_fd(descriptor, platform::kSndfileRead, &info, 0);
    if (file == nullptr) why = sndfile->sf_strerror(nullptr);
  }
  if (file == nullptr) {
    ::close(descriptor);
    return nullptr;
  }
  const auto drop = [&] {
    sndfile->sf_close(file);
    ::close(descriptor);
  };
  // Counts a WAVE header can hold.
  if (info.channels <= 0 || info.channels > std::numeric_limits<std::int16_t>::max() || info.samplerate <= 0) {
    drop();
    why = "it declares no channels or no rate";
    return nullptr;
  }
  try {
    return std::make_unique<SndfileDecoder>(*sndfile, descriptor, file, info);
  } catch (...) {
    drop();
    throw;
  }
}

}  // namespace corvane
