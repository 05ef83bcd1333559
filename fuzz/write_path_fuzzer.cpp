// The whole write path on two files taken from one input: load both, mix,
// save, as CorvaneWrite does. The output must be a whole, self-consistent
// WAVE file that the reader loads back to the same bytes.
//
// Input: a 4-byte little-endian length, that many bytes of the first file
// (or what is left), then the second file.
#include <algorithm>
#include <cstring>
#include <optional>
#include <set>

#include "job/mix_job.h"
#include "reference_reading.h"
#include "job/streamed_mix.h"
#include "scratch_folder.h"
#include "sound/wave_sound.h"

using namespace corvane::fuzz;

namespace {

// Both are views into the fuzzer's own buffer, valid only during the call that received it.
struct Pair {
  Bytes first;
  Bytes second;
};

// Accepts any input, so that no mutation is wasted: every byte after the length lands in one of
// the two files.
Pair Split(Bytes input) {
  // Too short for a length: the whole input becomes the first file and the second is empty.
  if (input.size() < 4) return {input, {}};
  // The check above keeps the subtraction from wrapping. A 10-byte input that declares 100 is cut
  // to 6, which leaves the second file empty.
  const std::size_t length = std::min<std::size_t>(Le32(input.data()), input.size() - 4);
  return {input.substr(4, length), input.substr(4 + length)};
}

// The format Save declares for a sound loaded from `first`.
struct Declared {
  // These defaults are the format expected in the output when the first file gives no usable one.
  std::uint16_t channels = 1;
  std::uint32_t samplesPerSecond = 44100;
  std::uint16_t bitsPerSample = 16;
};

Declared DeclaredFor(const ReferenceSound& first) {
  // The fields are signed, so a stored value of 0x8000 or more is negative here and takes the
  // defaults too. Past this line the casts to unsigned keep the value.
  if (!first.accepted || first.channels <= 0 || first.bitsPerSample <= 0) return {};
  return {static_cast<std::uint16_t>(first.channels), first.samplesPerSecond,
          static_cast<std::uint16_t>(first.bitsPerSample)};
}

// Equal formats are not enough: two 24-bit sounds do not mix, and neither does a pair with an
// empty side.
bool Mixable(const ReferenceSound& first, const ReferenceSound& second) {
  return !first.samples.empty() && !second.samples.empty() && first.channels == second.channels &&
         first.samplesPerSecond == second.samplesPerSecond && first.bitsPerSample == second.bitsPerSample &&
         (first.bitsPerSample == 8 || first.bitsPerSample == 16);
}

void CheckOutput(Bytes out, const ReferenceSound& first, const ReferenceSound& second) {
  // Comes first because the fixed offsets read below all lie within these 44 bytes.
  Check(out.size() >= 44, "output shorter than its header");
  const std::uint32_t dataBytes = Le32(out.data() + 40);
  Check(out.substr(0, 4) == "RIFF" && out.substr(8, 8) == "WAVEfmt " && out.substr(36, 4) == "data",
        "output chunk ids");
  Check(Le32(out.data() + 4) == out.size() - 8, "RIFF size is not the file length less 8");
  // An odd data size is followed by a pad byte it does not count: 7 bytes of samples make a
  // 52-byte file. The 64-bit sum cannot wrap for sizes near 4 GiB.
  Check(out.size() == 44 + std::uint64_t{dataBytes} + (dataBytes & 1), "data size does not match the file length");
  Check(dataBytes == first.samples.size(), "output holds other than the first sound's length");

  const Declared format = DeclaredFor(first);
  // Kept to the field's 16 bits, so large values wrap: 20000 channels of 32 bits give 80000,
  // stored as 14464. The byte rate below wraps likewise at 32 bits.
  const auto blockAlignment = static_cast<std::uint16_t>(format.channels * format.bitsPerSample / 8);
  Check(Le32(out.data() + 16) == 16 && Le16(out.data() + 20) == 1, "format chunk size and tag");
  Check(Le16(out.data() + 22) == format.channels && Le32(out.data() + 24) == format.samplesPerSecond &&
            Le16(out.data() + 34) == format.bitsPerSample,
        "declared format is not the first sound's");
  Check(Le16(out.data() + 32) == blockAlignment &&
            Le32(out.data() + 28) == static_cast<std::uint32_t>(format.samplesPerSecond * blockAlignment),
        "block alignment or byte rate");

  const Bytes data = out.substr(44, dataBytes);
  // Mixed sample values are not judged here; only bytes the mix must leave alone are compared.
  if (!Mixable(first, second)) {
    Check(data == first.samples, "an unmixable pair changed the first sound");
  } else if (second.samples.size() < first.samples.size()) {
    // Only whole samples of the second sound are mixed in. With 16-bit samples and 7 bytes in the
    // second, 6 are mixed, and from byte 6 on the first sound must be unchanged.
    const std::size_t mixed = second.samples.size() - second.samples.size() % (first.bitsPerSample / 8);
    Check(data.substr(mixed) == Bytes(first.samples).substr(mixed), "samples past the second sound changed");
  }
}

// The tool's streaming write, in windows whose edges fall anywhere, writes
// the module's bytes.
void CheckStreamed(const std::u16string& firstPath, const std::u16string& secondPath, const std::string& out,
                   std::size_t window) {
  // Apart from the main target's folder, whose exact contents are checked at the end.
  static const ScratchFolder streamed;
  const std::u16string name = streamed.PathOf("streamed.wav");
  // Otherwise a run that wrote nothing could be compared with the previous input's file.
  std::filesystem::remove(streamed.path() / "streamed.wav");
  corvane::WaveStream second(secondPath.c_str());
  corvane::MixJob job(firstPath.c_str(), second, corvane::MixJob::FormatsOnly{});
  if (!job.FirstLoaded()) return;  // the tool writes nothing then, where the module writes an empty sound
  std::optional<corvane::platform::OutputFile> file;
  corvane::StreamMix(job, firstPath.c_str(), second, [&]() -> corvane::platform::OutputFile& {
    file.reset();
    return file.emplace(name.c_str());
  }, nullptr, nullptr, window);
  // Ends the output object before its file is read back.
  file.reset();
  Check(ReadFile(streamed.path() / "streamed.wav") == out, "the streaming write wrote other bytes");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const ScratchFolder folder;
  // A static initialiser, so the device is turned off once, before the first job.
  static const bool quiet = (UseNoOutputDevice(), true);
  (void)quiet;

  const Pair pair = Split(Bytes(reinterpret_cast<const char*>(data), size));
  const std::u16string firstPath = folder.Write("first.wav", pair.first);
  const std::u16string secondPath = folder.Write("second.wav", pair.second);
  const std::u16string outPath = folder.PathOf("out.wav");
  {
    // The inner scope destroys the job before its output is read and the folder is listed.
    corvane::MixJob job(firstPath.c_str(), secondPath.c_str());
    job.Save(outPath.c_str());
    Check(!job.Found(corvane::Problem::OutputFailed), "the output could not be written");
  }
  const std::string out = ReadFile(folder.path() / "out.wav");
  CheckOutput(out, ReadReference(pair.first), ReadReference(pair.second));
  // The window is from 1 to 11, never 0, and depends only on the input's length, so a failure
  // replays the same way: 95 bytes give 1 + 7 = 8.
  CheckStreamed(firstPath, secondPath, out, 1 + size % 11);

  // What was written reads back as the same bytes, and writes again identically.
  CWaveSound back;
  back.Load(outPath.c_str());
  // The output's side stops at the declared data size, which leaves out a pad byte.
  Check(Bytes(reinterpret_cast<const char*>(back.samples), back.sampleBytes) ==
            Bytes(out).substr(44, Le32(out.data() + 40)),
        "output does not read back");
  Check(back.Save(folder.PathOf("again.wav").c_str()) == 1, "the read-back sound could not be written");
  Check(ReadFile(folder.path() / "again.wav") == out, "writing the read-back sound changed the file");

  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
    names.insert(entry.path().filename().string());
  }
  // Has to follow both saves, since again.wav exists only after the second. Comparing whole sets
  // catches a missing file as well as an extra one.
  Check(names == std::set<std::string>{"first.wav", "second.wav", "out.wav", "again.wav"},
        "a temporary file was left behind");
  return 0;
}
