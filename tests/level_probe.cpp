// A mix of raw sample files by placement, level and rule, as the engine will
// wire them: the numpy reference (level_reference_test.py) runs this and
// checks what it writes. Usage:
//   level_probe BITS CHANNELS headroom|add gain:DB|snr:DB AT OFFSET|random
//               loop|once WINDOW SEED FIRST SECOND OUTPUT
// Prints what it did; exits 3 when the SNR has no gain, 2 on a bad value.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "mix/decimal_text.h"
#include "mix/draws.h"
#include "mix/mix_window.h"
#include "mix/placement.h"
#include "mix/snr.h"

namespace {

using namespace corvane::mix;

std::vector<std::uint8_t> ReadAll(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

int Usage(const char* what) {
  std::fprintf(stderr, "level_probe: %s\n", what);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // argv[0] is the program's own name, so twelve arguments make an argc of 13 and argv[12], the
  // output, is the last one.
  if (argc != 13) return Usage("twelve arguments");
  const int bits = std::stoi(argv[1]);
  // Placement counts frames, the mixing and power loops count elements, and the buffers are bytes.
  // With 16 bits and 2 channels a frame is 4 bytes and 2 elements.
  const std::uint64_t frameBytes = static_cast<std::uint64_t>(std::stoi(argv[2])) * (bits / 8);
  const std::uint64_t elementsPerFrame = frameBytes / (bits / 8);
  const Rule rule = std::strcmp(argv[3], "add") == 0 ? Rule::Add : Rule::Headroom;
  const std::string level = argv[4];
  const std::uint64_t at = std::stoull(argv[5]);
  const bool loop = std::strcmp(argv[7], "loop") == 0;
  const std::uint64_t window = std::stoull(argv[8]);
  const std::uint64_t seed = std::stoull(argv[9]);
  std::vector<std::uint8_t> first = ReadAll(argv[10]);
  const std::vector<std::uint8_t> second = ReadAll(argv[11]);
  // The division drops a cut frame at the end: 10 bytes of 4-byte frames are 2 frames, and the
  // last 2 bytes go to the output as they were read.
  const std::uint64_t firstFrames = first.size() / frameBytes;
  const std::uint64_t secondFrames = second.size() / frameBytes;

  std::uint64_t offset = 0;
  if (std::strcmp(argv[6], "random") == 0) {
    Draws draws = Draws::ForPair(seed, argv[10], argv[11], argv[12], DrawPurpose::Offset);
    offset = RandomOffset(firstFrames, secondFrames, at, loop, draws);
  } else {
    offset = std::stoull(argv[6]);
  }
  const Placement placement(firstFrames, secondFrames, at, offset, loop);

  // Text with no colon is read whole, as npos + 1 wraps to 0, so a bare "-6" is a gain of -6 dB.
  std::optional<Decibels> gain = DecibelsFromText(level.substr(level.find(':') + 1));
  if (!gain) return Usage("not a number of decibels");
  // Until here `gain` holds the number as typed; for an SNR it is the ratio asked, which the gain
  // found below replaces.
  if (level.rfind("snr:", 0) == 0) {
    // The power must be summed before the mixing loop, which writes over `first`.
    Power power;
    placement.RunsFor(0, firstFrames, [&](const PlacedRun& run) {
      AddPower(power, first.data() + run.windowFrame * frameBytes, second.data() + run.secondFrame * frameBytes,
               run.frames * elementsPerFrame, bits);
    });
    const SnrGain found = GainForSnr(power, *gain);
    if (found.outcome != SnrGainOutcome::Found) {
      // The outcome's value is the index, so these words must keep the order of the enumerators;
      // "found" only holds its place here.
      const char* words[] = {"found", "first-silent", "second-silent", "out-of-reach"};
      std::printf("outcome=%s\n", words[static_cast<int>(found.outcome)]);
      return 3;
    }
    gain = found.gain;
  }
  const std::optional<Level> scale = LevelFor(*gain);
  if (!scale) return Usage("gain out of range");

  Counts counts;
  // WINDOW must be above 0, since `start` moves by it. Ten frames with a window of 4 start at 0, 4
  // and 8, the last cut to 2 frames. A run's windowFrame counts from the window's start, so
  // `start` is added to reach its frame in `first`.
  for (std::uint64_t start = 0; start < firstFrames; start += window) {
    placement.RunsFor(start, std::min(window, firstFrames - start), [&](const PlacedRun& run) {
      MixWindow(first.data() + (start + run.windowFrame) * frameBytes, second.data() + run.secondFrame * frameBytes,
                run.frames * elementsPerFrame, bits, *scale, rule, counts);
    });
  }
  // The stream is a temporary that closes at the end of this statement, so the output is closed
  // before the result line is printed.
  std::ofstream(argv[12], std::ios::binary).write(reinterpret_cast<const char*>(first.data()),
                                                   static_cast<std::streamsize>(first.size()));
  std::printf("outcome=found gain=%.12f factor=%u clipped=%llu offset=%llu loops=%llu mixed=%llu\n",
              gain->ToDouble(), scale->factor, static_cast<unsigned long long>(counts.clipped),
              static_cast<unsigned long long>(offset), static_cast<unsigned long long>(placement.loops()),
              static_cast<unsigned long long>(placement.mixedFrames()));
  return 0;
}
