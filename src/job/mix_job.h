// One whole mix: load both sounds and mix the second into the first; then
// save or play the result. The exported functions run it and ignore what it
// found; the command-line tool runs the same code and tells the person.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "convert/second_conversion.h"
#include "job/pair_mix.h"
#include "platform/file.h"
#include "sound/wave_sound.h"

namespace corvane {

class WaveStream;

enum class Problem {
  FirstCannotOpen,
  FirstCannotRead,  // a read error: nothing of the file is kept
  FirstNotPcmWave,
  SecondCannotOpen,
  SecondCannotRead,
  SecondNotPcmWave,
  FormatsDiffer,   // the first sound goes out unmixed
  SecondNotConverted,  // a conversion was asked for, and cannot bring the second to the first's format
  WidthNotMixed,   // the same format, in a sample width the mixer passes through
  OutputFailed,
  NoAudioDevice,
  OutputRefusesFormat,  // there is an output, but not for the mix's format
  PlaybackStopped,      // the output went away, or failed, before the end
  PlaybackStalled,      // the output stopped taking samples
  // The plan's controls found nothing to mix: FIRST goes out unmixed.
  FirstSilent,          // an SNR was asked and FIRST is silent where SECOND lands
  SecondSilent,         // and SECOND is silent there
  SnrOutOfReach,        // the gain the SNR needs is past the gains a plan may ask for
  AtPastFirstEnd,       // SECOND would start at or past FIRST's end
  OffsetPastSecondEnd,  // SECOND would be read from at or past its own end
};

// Told about a playing mix about ten times a second; may pause, resume or stop it.
class PlaybackWatcher {
 public:
  enum class Request { Continue, Pause, Resume, Stop };
  virtual ~PlaybackWatcher() = default;
  // heardBytes: bytes of the mix heard so far, from the device's position.
  virtual Request Tick(std::uint64_t heardBytes, bool paused) = 0;
};

using platform::PathChar;

// A SECOND read once for many jobs. Jobs only read it, so jobs on several
// threads may share one.
class LoadedSecond {
 public:
  // With a `conversion`, a file our own reader does not take as 8- or
  // 16-bit PCM WAVE is decoded.
  explicit LoadedSecond(const PathChar* path, const SecondConversion* conversion = nullptr);

  const CWaveSound& sound() const { return sound_; }
  // What loading it found, told again by every job that mixes it in.
  const std::optional<Problem>& problem() const { return problem_; }
  // Why it was not decoded, when it was to be.
  const std::optional<DecodeRefusal>& notDecoded() const { return notDecoded_; }

 private:
  CWaveSound sound_;
  std::optional<DecodeRefusal> notDecoded_;
  std::optional<Problem> problem_;
};

// Whether a conversion decodes a file our own reader refused for `why`:
// one of another format, not a damaged one.
bool DecodedWhenConverting(Refusal why);

// A pair's controls and the names its draws come from; both outlive the job.
struct PairControls {
  const Controls& controls;
  PairNames names;
};

class MixJob {
 public:
  // Loads both files and mixes what can be mixed. With a `conversion`, a
  // file our own reader does not take as 8- or 16-bit PCM WAVE is decoded
  // (SECOND only once FIRST gave a sound), and a second of another format
  // is brought to the first's before the mix. With `controls`, SECOND is
  // placed, scaled and mixed by them.
  MixJob(const PathChar* firstPath, const PathChar* secondPath, const SecondConversion* conversion = nullptr,
         const PairControls* controls = nullptr);
  // Mixes `second`, which must outlive the job, instead of reading it again.
  MixJob(const PathChar* firstPath, const LoadedSecond& second, const SecondConversion* conversion = nullptr,
         const PairControls* controls = nullptr);
  // Reads only the two files' formats, for a writer that streams the
  // samples: the same problems as the job that loads them, but those that
  // only reading every sample finds, which StreamFailed then tells.
  // SECOND is judged by the stream its samples will come from (a pipe is
  // read once).
  struct FormatsOnly {};
  MixJob(const PathChar* firstPath, const WaveStream& second, FormatsOnly);
  // Reads only FIRST's format, for a dry run: the problems a mix with
  // `second` would find, but those that only reading FIRST's samples, or
  // converting them, would find.
  MixJob(const PathChar* firstPath, const LoadedSecond& second, const SecondConversion* conversion, FormatsOnly);
  // What a streaming writer found: a file that could not be read to its end
  // (its errno; the problem then stands as Load would have found it), or
  // the output failing.
  void StreamFailed(Problem problem, int readError = 0);

  // What the streamed writer's controls did, or the problem that left FIRST unmixed.
  void Placed(const MixDone& done, const std::optional<Problem>& problem);

  const std::vector<Problem>& problems() const { return problems_; }
  // What the controls did with SECOND (all zero without them).
  const MixDone& done() const { return done_; }
  bool Found(Problem problem) const;
  // False when the first file gave no sound: it could not be opened or read,
  // or is not PCM WAVE.
  bool FirstLoaded() const;

  // The first sound holds the mix once the second is mixed in.
  const CWaveSound& first() const { return first_; }
  const CWaveSound& second() const { return second_; }
  // Why the conversion asked for did not happen, with SecondNotConverted.
  const std::optional<ConversionRefusal>& conversionRefusal() const { return conversionRefusal_; }
  // Whether the job was given a conversion.
  bool converts() const { return converts_; }
  // Why a file of another format was not decoded, when it was to be.
  const std::optional<DecodeRefusal>& firstNotDecoded() const { return firstNotDecoded_; }
  const std::optional<DecodeRefusal>& secondNotDecoded() const { return secondNotDecoded_; }

  // Writes the mix to `outputPath`, or into `output`.
  void Save(const PathChar* outputPath);
  void Save(platform::OutputFile& output);
  // Plays the mix to its end, or until `watcher` stops it: returns once the
  // device has handed it back, or when the output went away or stopped
  // taking samples.
  void Play(PlaybackWatcher* watcher = nullptr);

 private:
  // Mixes the loaded second into the first, converted first when asked,
  // and notes why it was not, if so.
  void Mix(const SecondConversion* conversion);
  // What Mix would note, from the formats alone.
  void Foresee(const SecondConversion* conversion);
  void Mix(const SecondConversion* conversion, const PairControls* controls);
  // The mix of `second` by the controls.
  void MixPlaced(const CWaveSound& second, const PairControls& controls);
  // Plays the started mix to its end; the problem that ended it early, if any.
  std::optional<Problem> FollowPlayback(PlaybackWatcher* watcher);

  std::vector<Problem> problems_;
  MixDone done_;
  std::optional<ConversionRefusal> conversionRefusal_;
  bool converts_ = false;
  std::optional<DecodeRefusal> firstNotDecoded_;
  std::optional<DecodeRefusal> secondNotDecoded_;
  // Declared in this order so the seconds are released before the first.
  CWaveSound first_;
  CWaveSound ownSecond_;       // unused when the second is shared
  const CWaveSound& second_;   // ownSecond_, or the shared one
  CWaveSound convertedSecond_;  // the second in the first's format, when converted
};

}  // namespace corvane
