// Load of a file made of the input, from a regular file and from a pipe
// (where the reader cannot know the size): nothing the file says may make
// the reader crash, read or write out of bounds, allocate beyond the file or
// load other samples than its rules give. A watched reading takes the same
// bytes, and what the observer hears adds up to them.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "reference_reading.h"
#include "scratch_folder.h"
#include "sound/load_observer.h"
#include "sound/wave_sound.h"

using namespace corvane::fuzz;

namespace {

// What a pipe holds without a reader: the whole input goes in at once.
constexpr std::size_t kPipeBuffer = 65536;

// Checks each chunk as it is told and adds up the data bodies.
class CheckingObserver final : public corvane::LoadObserver {
 public:
  void FormatRead(const WaveFileHeader&) override { ++formats; }
  void ExtensionRead(const corvane::FormatExtension&) override {}
  void Ds64Read(const corvane::Ds64Sizes&) override {}
  void ChunkRead(const corvane::ChunkSeen& chunk) override {
    Check(chunk.presentSize <= chunk.size || chunk.offset == 0, "more present than declared");
    if (chunk.offset == 0) return;  // the RIFF header, told last
    Check(chunk.offset >= nextOffset, "chunks told out of order");
    nextOffset = chunk.offset + 8 + chunk.presentSize;
    if (std::memcmp(chunk.id, "data", 4) == 0) dataBytes += chunk.presentSize;
  }
  void Acted(corvane::ReaderAction, const corvane::ChunkSeen&) override {}
  void Refused(const corvane::RefusalReason&, const WaveFileHeader&) override { ++refusals; }

  int formats = 0;
  int refusals = 0;
  std::uint64_t nextOffset = 12;
  std::uint64_t dataBytes = 0;
};

void CheckWatchedLoad(const std::u16string& path, const CWaveSound& loaded, const ReferenceSound& expected) {
  CWaveSound sound;
  CheckingObserver observer;
  Check(sound.Read(path.c_str(), &observer) == expected.accepted, "watched reading judged otherwise");
  Check(sound.sampleBytes == loaded.sampleBytes &&
            (sound.sampleBytes == 0 || std::memcmp(sound.samples, loaded.samples, sound.sampleBytes) == 0),
        "watched reading took other samples");
  Check(observer.refusals == (expected.accepted ? 0 : 1), "not one refusal for a refused file");
  Check(!expected.accepted || (observer.formats == 1 && observer.dataBytes == sound.sampleBytes),
        "data chunks told do not add up to the samples");
}

// Reads the file at `path` twice, through Load and watched; `path()` names
// the file afresh for each reading.
template <typename PathMaker>
void CheckLoad(PathMaker path, Bytes file, const ReferenceSound& expected) {
  CWaveSound sound;
  Check(sound.Load(path().c_str()) == (expected.accepted ? 1 : 0), "Load judged otherwise");
  const Bytes loaded(reinterpret_cast<const char*>(sound.samples), sound.sampleBytes);
  Check(sound.sampleBytes == 0 || sound.samples != nullptr, "sample bytes without samples");
  Check(loaded == expected.samples, "samples differ from the reference reading");
  const std::size_t kept = std::min<std::size_t>(file.size(), 12);
  Check(std::memcmp(&sound.header, file.data(), kept) == 0, "header differs from the file's first bytes");
  Check(!expected.accepted || std::memcmp(&sound.header, expected.header.data(), 36) == 0,
        "header differs from the file's RIFF header and format");
  CheckWatchedLoad(path(), sound, expected);
}

// A pipe that holds the whole input (at most kPipeBuffer bytes), named
// through /proc; its reading end stays open until the caller closes it.
std::u16string FilledPipe(const std::uint8_t* data, std::size_t size, std::vector<int>& open) {
  int ends[2];
  Check(pipe2(ends, O_CLOEXEC) == 0, "no pipe for the input");
  open.push_back(ends[0]);
  Check(write(ends[1], data, size) == static_cast<ssize_t>(size), "the input does not fit in the pipe");
  close(ends[1]);
  const std::string name = "/proc/self/fd/" + std::to_string(ends[0]);
  return std::u16string(name.begin(), name.end());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const ScratchFolder folder;
  static const bool quiet = (UseNoOutputDevice(), true);
  (void)quiet;

  const Bytes file(reinterpret_cast<const char*>(data), size);
  const ReferenceSound expected = ReadReference(file);
  const std::u16string written = folder.Write("in.wav", file);
  CheckLoad([&] { return written; }, file, expected);

  if (size > kPipeBuffer) return 0;
  std::vector<int> pipes;
  CheckLoad([&] { return FilledPipe(data, size, pipes); }, file, expected);
  for (const int end : pipes) close(end);
  return 0;
}
