// One whole mix: load both sounds and mix the second into the first; then
// save or play the result. The exported functions run it and ignore what it
// found; the command-line tool runs the same code and tells the person.
#pragma once

#include <vector>

#include "platform/file.h"
#include "sound/wave_sound.h"

namespace corvane {

enum class Problem {
  FirstCannotOpen,
  FirstNotPcmWave,
  SecondCannotOpen,
  SecondNotPcmWave,
  FormatsDiffer,  // the first sound goes out unmixed
  OutputFailed,
  NoAudioDevice,
};

using platform::PathChar;

class MixJob {
 public:
  // Loads both files and mixes what can be mixed.
  MixJob(const PathChar* firstPath, const PathChar* secondPath);

  const std::vector<Problem>& problems() const { return problems_; }
  bool Found(Problem problem) const;

  // Writes the mix to `outputPath`.
  void Save(const PathChar* outputPath);
  // Plays the mix to its end: returns once the device has handed it back,
  // or after its duration and a margin should no notice come.
  void Play();

 private:
  void Load(CWaveSound& sound, const PathChar* path, Problem cannotOpen, Problem notPcmWave);

  std::vector<Problem> problems_;
  // Declared in this order so the second is released before the first.
  CWaveSound first_;
  CWaveSound second_;
};

}  // namespace corvane
