// One job as every face runs it: FIRST and SECOND, OUTPUT or the audio
// output, and a plan; it ends in a status, what it is about and why, and the
// words. The faces (the C exports, the tool, Python through the exports)
// only parse what they are given and pass on what comes back.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "corvane.h"
#include "job/job_status.h"
#include "job/mix_job.h"
#include "job/plan.h"
#include "platform/file.h"

namespace corvane {

using platform::Argument;

struct JobEnd {
  JobStatus status = JobStatus::Mixed;
  CorvaneFile file = CORVANE_FILE_NONE;        // the first problem's file
  CorvaneReason reason = CORVANE_REASON_NONE;  // and why
  std::vector<std::string> lines;              // the words, one line each, without the program's name
  MixDone done{};                              // what the mix did with SECOND
};

// Why `name`, given for `file`, names no file: empty, or with no spelling
// the file system takes; nothing when it names one. Standard output names
// no path and is never refused.
std::optional<JobEnd> RefusedName(CorvaneFile file, const Argument& name);

// The first of `problems`, as a file and a reason; the job tells which
// refusal a not-PCM-WAVE file had.
JobEnd EndOf(const MixJob& job, std::vector<std::string> lines);

// True when the plan has a pair that can only go out unmixed write nothing;
// known once both headers are read, before any sample is written.
bool SkipsUnmixed(const MixJob& job, const Plan& plan);

// Mixes and writes to `output` (a name, or standard output). A regular FIRST
// is streamed in windows unless SECOND must be converted, which takes it
// whole; any other FIRST is loaded whole. OUTPUT is left as it was when
// FIRST gives no sound, and when the plan's stop is already set.
JobEnd WriteJob(const Argument& first, const Argument& second, const Argument& output, const Plan& plan);

// What a player at a terminal adds to a play: told what the load found
// before a sound starts, and the mix when there is one to play, it may give
// a watcher for the sound (null: none).
class PlayFace {
 public:
  virtual ~PlayFace() = default;
  virtual PlaybackWatcher* Starting(const std::vector<std::string>& lines, const CWaveSound* mix) = 0;
  // The sound is over, with the mix still there; what it found is told next.
  virtual void Ended() {}
};

// Mixes and plays to the end, or until the plan's stop is set (within a
// turn of a tenth of a second). JobEnd.lines holds every line, those the
// face was told first included.
JobEnd PlayJob(const Argument& first, const Argument& second, const Plan& plan, PlayFace* face = nullptr);

// Whether `sound` loads as PCM WAVE: Mixed, or Failed with why.
JobEnd CheckSoundJob(const Argument& sound, const Plan& plan);
// The same of a SECOND already read.
JobEnd CheckedSecond(const LoadedSecond& loaded, const Argument& name, Words words);

// CorvaneWrite's job: as WriteJob with no options and no words, but a FIRST
// that gives no sound leaves OUTPUT an empty WAVE file, and a null path is
// one that cannot be opened.
void WriteUntold(const platform::PathChar* first, const platform::PathChar* second, const platform::PathChar* output);

// The lines joined by newlines, as a host gets them in one buffer.
std::string OneText(const std::vector<std::string>& lines);

}  // namespace corvane
