// Load of a file made of the input, from a regular file and from a pipe
// (where the reader cannot know the size): nothing the file says may make
// the reader crash, read or write out of bounds, allocate beyond the file or
// load other samples than its rules give.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "reference_reading.h"
#include "scratch_folder.h"
#include "sound/wave_sound.h"

using namespace corvane::fuzz;

namespace {

// What a pipe holds without a reader: the whole input goes in at once.
constexpr std::size_t kPipeBuffer = 65536;

void CheckLoad(const char16_t* path, Bytes file, const ReferenceSound& expected) {
  CWaveSound sound;
  Check(sound.Load(path) == 0, "loaded without an output device");
  const Bytes loaded(reinterpret_cast<const char*>(sound.samples), sound.sampleBytes);
  Check(sound.sampleBytes == 0 || sound.samples != nullptr, "sample bytes without samples");
  Check(loaded == expected.samples, "samples differ from the reference reading");
  const std::size_t kept = std::min<std::size_t>(file.size(), expected.accepted ? 36 : 12);
  Check(std::memcmp(&sound.header, file.data(), kept) == 0, "header differs from the file's first bytes");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const ScratchFolder folder;
  static const bool quiet = (UseNoOutputDevice(), true);
  (void)quiet;

  const Bytes file(reinterpret_cast<const char*>(data), size);
  const ReferenceSound expected = ReadReference(file);
  CheckLoad(folder.Write("in.wav", file).c_str(), file, expected);

  int ends[2];
  if (size > kPipeBuffer || pipe2(ends, O_CLOEXEC) != 0) return 0;
  const bool filled = write(ends[1], data, size) == static_cast<ssize_t>(size);
  close(ends[1]);
  if (filled) {
    const std::string name = "/proc/self/fd/" + std::to_string(ends[0]);
    CheckLoad(std::u16string(name.begin(), name.end()).c_str(), file, expected);
  }
  close(ends[0]);
  return 0;
}
