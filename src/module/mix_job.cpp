/*
 * Loads two sounds, mixes the second into the first, then saves or plays the first, which holds
 * the result. The constructor does the loading and mixing, so Save and Play work on a finished
 * mix. Failures throw nothing here: each step appends to problems_, which Found searches.
 */
#include "module/mix_job.h"

#include <algorithm>
#include <chrono>

#include "sound/wave_format.h"

namespace corvane {
namespace {

// How long past its own duration a played mix may take to be reported done.
constexpr std::chrono::milliseconds kPlayoutMargin{2000};

bool SameFormat(const WaveFileHeader& a, const WaveFileHeader& b) {
  return a.channels == b.channels && a.samplesPerSecond == b.samplesPerSecond &&
         a.bitsPerSample == b.bitsPerSample;
}

std::chrono::milliseconds Duration(const CWaveSound& sound) {
  const std::uint16_t blockAlignment = BlockAlignment(sound.header.channels, sound.header.bitsPerSample);
  const std::uint64_t bytesPerSecond = std::uint64_t{sound.header.samplesPerSecond} * blockAlignment;
  // A header without a rate or block size would otherwise divide by zero; its duration is zero.
  if (bytesPerSecond == 0) return {};
  // The 64-bit product keeps the factor of 1000 from overflowing, and the added millisecond covers
  // the fraction the division drops: 88200 bytes at 176400 a second give 500 + 1 = 501 ms.
  return std::chrono::milliseconds(std::uint64_t{sound.sampleBytes} * 1000 / bytesPerSecond + 1);
}

bool Mixable(int bitsPerSample) { return bitsPerSample == 8 || bitsPerSample == 16; }

}  // namespace

MixJob::MixJob(const PathChar* firstPath, const PathChar* secondPath) {
  Load(first_, firstPath, {Problem::FirstCannotOpen, Problem::FirstCannotRead, Problem::FirstNotPcmWave});
  Load(second_, secondPath, {Problem::SecondCannotOpen, Problem::SecondCannotRead, Problem::SecondNotPcmWave});
  first_.Mix(second_);
  // Formats are compared only when both headers passed, so a file that failed to load is not also
  // reported as differing.
  if (!PassesFormatChecks(first_.header) || !PassesFormatChecks(second_.header)) return;
  if (!SameFormat(first_.header, second_.header)) {
    problems_.push_back(Problem::FormatsDiffer);
  } else if (!Mixable(first_.header.bitsPerSample)) {
    problems_.push_back(Problem::WidthNotMixed);
  }
}

bool MixJob::FirstLoaded() const {
  return !Found(Problem::FirstCannotOpen) && !Found(Problem::FirstCannotRead) && !Found(Problem::FirstNotPcmWave);
}

bool MixJob::Found(Problem problem) const {
  return std::find(problems_.begin(), problems_.end(), problem) != problems_.end();
}

// Load's result folds four outcomes together: a file that passed the
// format checks only lacked a device, and one that opened and read was not
// PCM WAVE.
void MixJob::Load(CWaveSound& sound, const PathChar* path, const LoadProblems& problems) {
  if (sound.Load(path) == 1 || PassesFormatChecks(sound.header)) return;
  // An open error is tested first, then a read error; only with neither is the content blamed.
  if (sound.OpenError() != 0) {
    problems_.push_back(problems.cannotOpen);
  } else if (sound.ReadError() != 0) {
    problems_.push_back(problems.cannotRead);
  } else {
    problems_.push_back(problems.notPcmWave);
  }
}

void MixJob::Save(const PathChar* outputPath) {
  platform::OutputFile output(outputPath);
  Save(output);
}

void MixJob::Save(platform::OutputFile& output) {
  if (first_.Save(output) == 0) problems_.push_back(Problem::OutputFailed);
}

void MixJob::Play() {
  // Without samples this returns before the device check, so NoAudioDevice is not added.
  if (first_.samples == nullptr) return;
  if (first_.device == nullptr) {
    problems_.push_back(Problem::NoAudioDevice);
    return;
  }
  // Waits only if playback started, at most 2501 ms for a 501 ms duration.
  if (first_.Play() == 1) first_.WaitUntilPlayedOut(Duration(first_) + kPlayoutMargin);
}

}  // namespace corvane
