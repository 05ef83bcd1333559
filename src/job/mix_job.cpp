#include "job/mix_job.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "mix/mixable.h"
#include "sound/wave_format.h"
#include "sound/wave_stream.h"

namespace corvane {
namespace {

using Clock = std::chrono::steady_clock;

// How often a playing mix is looked at: often enough for a status line and
// for a stop to be heard at once.
constexpr std::chrono::milliseconds kTurn{100};
// A position that stands still this long while playing means the output
// stopped taking samples. Draining through a sound server can take seconds
// past the mix's length, so the whole play has no bound of its own.
constexpr std::chrono::milliseconds kStallLimit{2000};
// Before the first sample is heard, a sink waking from suspension may take
// about two seconds more: the position stands at 0 that long.
constexpr std::chrono::milliseconds kStartLimit{kStallLimit * 3};

struct LoadProblems {
  Problem cannotOpen;
  Problem cannotRead;
  Problem notPcmWave;
};
constexpr LoadProblems kFirstProblems{Problem::FirstCannotOpen, Problem::FirstCannotRead, Problem::FirstNotPcmWave};
constexpr LoadProblems kSecondProblems{Problem::SecondCannotOpen, Problem::SecondCannotRead,
                                       Problem::SecondNotPcmWave};

// A file that opened and read but failed Load was not PCM WAVE.
std::optional<Problem> Load(CWaveSound& sound, const PathChar* path, const LoadProblems& problems) {
  if (sound.Load(path) == 1) return std::nullopt;
  if (sound.OpenError() != 0) return problems.cannotOpen;
  if (sound.ReadError() != 0) return problems.cannotRead;
  return problems.notPcmWave;
}

// Load's, and with a `conversion` a file our own reader does not take as
// 8- or 16-bit PCM WAVE decoded instead; why not, in `notDecoded`.
std::optional<Problem> LoadOrDecode(CWaveSound& sound, const PathChar* path, const LoadProblems& problems,
                                    const SecondConversion* conversion, std::optional<DecodeRefusal>& notDecoded,
                                    const CWaveSound* mixedInto = nullptr) {
  const std::optional<Problem> problem = Load(sound, path, problems);
  if (conversion == nullptr) return problem;
  const auto& why = sound.RefusedBecause();
  const bool other = problem ? problem == problems.notPcmWave && why && DecodedWhenConverting(why->why)
                             : !mix::MixesWidth(sound.header.bitsPerSample);
  if (!other) return problem;
  notDecoded = conversion->Decode(path, sound, mixedInto);
  return notDecoded ? problem : std::nullopt;
}

// The verdict of the format checks alone.
std::optional<Problem> ProblemOf(bool passed, const CWaveSound& sound, const LoadProblems& problems) {
  if (passed) return std::nullopt;
  if (sound.OpenError() != 0) return problems.cannotOpen;
  if (sound.ReadError() != 0) return problems.cannotRead;
  return problems.notPcmWave;
}

std::optional<Problem> JudgeFormat(CWaveSound& sound, const PathChar* path, const LoadProblems& problems) {
  return ProblemOf(sound.ReadFormat(path), sound, problems);
}

}  // namespace

// Refusals of what the file holds, not of damage: a damaged WAVE file stays
// refused, as our own reader refuses it.
bool DecodedWhenConverting(Refusal why) {
  switch (why) {
    case Refusal::NotRiffWave:
    case Refusal::BigEndian:
    case Refusal::NotPcm:
    case Refusal::SubFormatNotPcm:
      return true;
    default:
      return false;
  }
}

LoadedSecond::LoadedSecond(const PathChar* path, const SecondConversion* conversion)
    : problem_(LoadOrDecode(sound_, path, kSecondProblems, conversion, notDecoded_)) {}

MixJob::MixJob(const PathChar* firstPath, const PathChar* secondPath, const SecondConversion* conversion,
               const PairControls* controls)
    : converts_(conversion != nullptr), second_(ownSecond_) {
  if (const auto problem = LoadOrDecode(first_, firstPath, kFirstProblems, conversion, firstNotDecoded_)) {
    problems_.push_back(*problem);
  }
  // Nothing is decoded for a mix that cannot be made, and no more than it reaches.
  const SecondConversion* secondDecoder = FirstLoaded() ? conversion : nullptr;
  if (const auto problem =
          LoadOrDecode(ownSecond_, secondPath, kSecondProblems, secondDecoder, secondNotDecoded_, &first_)) {
    problems_.push_back(*problem);
  }
  Mix(conversion, controls);
}

MixJob::MixJob(const PathChar* firstPath, const LoadedSecond& second, const SecondConversion* conversion,
               const PairControls* controls)
    : converts_(conversion != nullptr), second_(second.sound()) {
  if (const auto problem = LoadOrDecode(first_, firstPath, kFirstProblems, conversion, firstNotDecoded_)) {
    problems_.push_back(*problem);
  }
  if (second.problem()) problems_.push_back(*second.problem());
  secondNotDecoded_ = second.notDecoded();
  Mix(conversion, controls);
}

MixJob::MixJob(const PathChar* firstPath, const WaveStream& second, FormatsOnly) : second_(ownSecond_) {
  if (const auto problem = JudgeFormat(first_, firstPath, kFirstProblems)) problems_.push_back(*problem);
  if (const auto problem = ProblemOf(ownSecond_.TakeFormat(second), ownSecond_, kSecondProblems)) {
    problems_.push_back(*problem);
  }
  Mix(nullptr, nullptr);
}

void MixJob::Placed(const MixDone& done, const std::optional<Problem>& problem) {
  done_ = done;
  if (problem) problems_.push_back(*problem);
}

MixJob::MixJob(const PathChar* firstPath, const LoadedSecond& second, const SecondConversion* conversion,
               FormatsOnly)
    : second_(second.sound()) {
  if (const auto problem = JudgeFormat(first_, firstPath, kFirstProblems)) problems_.push_back(*problem);
  if (second.problem()) problems_.push_back(*second.problem());
  Foresee(conversion);
}

void MixJob::StreamFailed(Problem problem, int readError) {
  if (problem != Problem::FirstCannotRead && problem != Problem::SecondCannotRead) {
    problems_.push_back(problem);
    return;
  }
  // As Load would have found it: the sound is gone, and with it whatever
  // its format told; FIRST's problem is told first.
  std::erase_if(problems_, [](Problem found) {
    return found == Problem::FormatsDiffer || found == Problem::WidthNotMixed;
  });
  if (problem == Problem::FirstCannotRead) {
    first_.LoseToReadError(readError);
    problems_.insert(problems_.begin(), problem);
  } else {
    ownSecond_.LoseToReadError(readError);
    problems_.push_back(problem);
  }
}

void MixJob::Mix(const SecondConversion* conversion, const PairControls* controls) {
  const bool bothRead = PassesFormatChecks(first_.header) && PassesFormatChecks(second_.header);
  const CWaveSound* second = &second_;
  // Converted only when there is something to mix into, in a width the mix takes.
  if (conversion != nullptr && bothRead && first_.samples != nullptr && second_.samples != nullptr &&
      !mix::SameFormat(first_.header, second_.header) && mix::MixesWidth(first_.header.bitsPerSample)) {
    conversionRefusal_ = conversion->Convert(first_, second_, convertedSecond_);
    if (conversionRefusal_) {
      problems_.push_back(Problem::SecondNotConverted);
      return;
    }
    second = &convertedSecond_;
  }
  const bool mixable = bothRead && first_.samples != nullptr && second->samples != nullptr &&
                       mix::SameFormat(first_.header, second->header) && mix::MixesWidth(first_.header.bitsPerSample);
  if (controls != nullptr && mixable) {
    MixPlaced(*second, *controls);
  } else {
    first_.Mix(*second);
  }
  if (!bothRead) return;
  if (!mix::SameFormat(first_.header, second->header)) {
    problems_.push_back(Problem::FormatsDiffer);
  } else if (!mix::MixesWidth(first_.header.bitsPerSample)) {
    problems_.push_back(Problem::WidthNotMixed);
  }
}

void MixJob::Foresee(const SecondConversion* conversion) {
  if (!PassesFormatChecks(first_.header) || !PassesFormatChecks(second_.header)) return;
  if (mix::SameFormat(first_.header, second_.header)) {
    if (!mix::MixesWidth(first_.header.bitsPerSample)) problems_.push_back(Problem::WidthNotMixed);
    return;
  }
  if (conversion != nullptr && mix::MixesWidth(first_.header.bitsPerSample)) {
    conversionRefusal_ = ConversionRefusalFor(second_.header, first_.header);
    if (!conversionRefusal_) return;
    problems_.push_back(Problem::SecondNotConverted);
    return;
  }
  problems_.push_back(Problem::FormatsDiffer);
}

void MixJob::MixPlaced(const CWaveSound& second, const PairControls& controls) {
  const std::uint32_t frameBytes =
      std::max<std::uint32_t>(BlockAlignment(first_.header.channels, first_.header.bitsPerSample), 1);
  PairMix pair(controls.controls, controls.names, first_.header, first_.sampleBytes / frameBytes,
               second.sampleBytes / frameBytes);
  if (pair.Plain()) {
    first_.Mix(second);
    return;
  }
  // The whole of FIRST is one window.
  const mix::Placement& placement = pair.placement();
  const auto eachRun = [&](auto&& take) {
    placement.RunsFor(0, first_.sampleBytes / frameBytes, [&](const mix::PlacedRun& run) {
      take(first_.samples + run.windowFrame * frameBytes, second.samples + run.secondFrame * frameBytes, run.frames);
    });
  };
  if (pair.NeedsPower()) {
    mix::Power power;
    eachRun([&](const std::uint8_t* a, const std::uint8_t* b, std::uint64_t frames) {
      pair.AddRunPower(power, a, b, frames);
    });
    pair.Measured(power);
  }
  if (!pair.problem()) {
    eachRun([&](std::uint8_t* a, const std::uint8_t* b, std::uint64_t frames) { pair.MixRun(a, b, frames); });
  }
  Placed(pair.done(), pair.problem());
}

bool MixJob::FirstLoaded() const {
  return !Found(Problem::FirstCannotOpen) && !Found(Problem::FirstCannotRead) && !Found(Problem::FirstNotPcmWave);
}

bool MixJob::Found(Problem problem) const {
  return std::find(problems_.begin(), problems_.end(), problem) != problems_.end();
}

void MixJob::Save(const PathChar* outputPath) {
  platform::OutputFile output(outputPath);
  Save(output);
}

void MixJob::Save(platform::OutputFile& output) {
  if (first_.Save(output) == 0) problems_.push_back(Problem::OutputFailed);
}

void MixJob::Play(PlaybackWatcher* watcher) {
  if (first_.samples == nullptr) return;
  // The one device of the job, opened only now: the sound that plays is
  // the mix, and SECOND never plays.
  first_.OpenForItsFormat();
  if (first_.device == nullptr) {
    problems_.push_back(first_.openResult() == WAVERR_BADFORMAT ? Problem::OutputRefusesFormat
                                                                 : Problem::NoAudioDevice);
    return;
  }
  const std::optional<Problem> problem =
      first_.Play() == 1 ? FollowPlayback(watcher) : Problem::PlaybackStopped;
  if (!problem) return;
  first_.Stop();
  problems_.push_back(*problem);
}

// Short waits on the block's done notice, reading the position each turn:
// the watcher sees the mix move, and a position that stops moving is a stall.
std::optional<Problem> MixJob::FollowPlayback(PlaybackWatcher* watcher) {
  // A device counts whole frames: the bytes of a last frame cut short (a
  // file cut by a full disk or a killed recorder) are never played.
  const std::uint32_t frameBytes = std::max<std::uint32_t>(
      BlockAlignment(first_.header.channels, first_.header.bitsPerSample), 1);
  const std::uint32_t end = first_.sampleBytes / frameBytes * frameBytes;
  bool paused = false;
  std::uint32_t heard = 0;
  auto movedAt = Clock::now();
  for (;;) {
    const bool done = first_.WaitUntilPlayedOut(kTurn);
    std::uint32_t position = 0;
    // A device that went away hands the block back early and answers no more.
    if (first_.Position(position) == 0) return Problem::PlaybackStopped;
    // A device may say done once it has taken the block, with the output's
    // latency still to play (Windows does): the mix is heard once the
    // position reaches its end, or stands still there.
    if (done && position >= end) return std::nullopt;
    if (done) std::this_thread::sleep_for(kTurn);
    const auto now = Clock::now();
    if (position != heard || paused) movedAt = now;  // time paused is no stall
    heard = position;
    if (now - movedAt >= (heard == 0 ? kStartLimit : kStallLimit)) {
      return done ? std::nullopt : std::optional<Problem>(Problem::PlaybackStalled);
    }
    if (watcher == nullptr) continue;
    switch (watcher->Tick(heard, paused)) {
      case PlaybackWatcher::Request::Continue: break;
      case PlaybackWatcher::Request::Pause:
        if (paused) break;
        paused = true;
        if (first_.Pause() == 0) return Problem::PlaybackStopped;
        break;
      case PlaybackWatcher::Request::Resume:
        if (!paused) break;
        paused = false;
        movedAt = Clock::now();
        if (first_.Play() == 0) return Problem::PlaybackStopped;  // restarts the device
        break;
      case PlaybackWatcher::Request::Stop:
        first_.Stop();
        return std::nullopt;  // the person stopped it
    }
  }
}

}  // namespace corvane
