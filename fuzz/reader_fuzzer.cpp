// Load of a file made of the input: nothing the file says may make the
// reader crash, read or write out of bounds, allocate beyond the file or
// load other samples than its rules give.
#include <algorithm>
#include <cstring>

#include "reference_reading.h"
#include "scratch_folder.h"
#include "sound/wave_sound.h"

using namespace corvane::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const ScratchFolder folder;
  static const bool quiet = (UseNoOutputDevice(), true);
  (void)quiet;

  const Bytes file(reinterpret_cast<const char*>(data), size);
  CWaveSound sound;
  Check(sound.Load(folder.Write("in.wav", file).c_str()) == 0, "loaded without an output device");

  const ReferenceSound expected = ReadReference(file);
  const Bytes loaded(reinterpret_cast<const char*>(sound.samples), sound.sampleBytes);
  Check(sound.sampleBytes == 0 || sound.samples != nullptr, "sample bytes without samples");
  Check(loaded == expected.samples, "samples differ from the reference reading");
  const std::size_t kept = std::min<std::size_t>(size, expected.accepted ? 36 : 12);
  Check(std::memcmp(&sound.header, data, kept) == 0, "header differs from the file's first bytes");
  return 0;
}
