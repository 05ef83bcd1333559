#include "job/job.h"

#include <initializer_list>
#include <optional>

#include "convert/format_conversion.h"
#include "job/job_messages.h"
#include "job/streamed_mix.h"
#include "platform/output_file.h"
#include "sound/wave_stream.h"

namespace corvane {
namespace {

using platform::StandardStream;

CorvaneReason NotPcmWaveReason(const CWaveSound& sound) {
  const std::optional<RefusalReason>& why = sound.RefusedBecause();
  if (!why) return CORVANE_REASON_NOT_WAVE;
  switch (why->why) {
    case Refusal::NotPcm:
    case Refusal::NoSubFormat:
    case Refusal::SubFormatNotPcm:
      return CORVANE_REASON_NOT_PCM;
    default:
      return CORVANE_REASON_NOT_WAVE;
  }
}

struct Blame {
  CorvaneFile file;
  CorvaneReason reason;
};

Blame BlameOf(Problem problem, const CWaveSound& first, const CWaveSound& second) {
  switch (problem) {
    case Problem::FirstCannotOpen: return {CORVANE_FILE_FIRST, CORVANE_REASON_MISSING};
    case Problem::FirstCannotRead: return {CORVANE_FILE_FIRST, CORVANE_REASON_READ_ERROR};
    case Problem::FirstNotPcmWave: return {CORVANE_FILE_FIRST, NotPcmWaveReason(first)};
    case Problem::SecondCannotOpen: return {CORVANE_FILE_SECOND, CORVANE_REASON_MISSING};
    case Problem::SecondCannotRead: return {CORVANE_FILE_SECOND, CORVANE_REASON_READ_ERROR};
    case Problem::SecondNotPcmWave: return {CORVANE_FILE_SECOND, NotPcmWaveReason(second)};
    case Problem::FormatsDiffer:
    case Problem::SecondNotConverted: return {CORVANE_FILE_SECOND, CORVANE_REASON_FORMATS_DIFFER};
    case Problem::WidthNotMixed: return {CORVANE_FILE_FIRST, CORVANE_REASON_WIDTH_NOT_MIXED};
    case Problem::OutputFailed: return {CORVANE_FILE_OUTPUT, CORVANE_REASON_WRITE_ERROR};
    case Problem::NoAudioDevice:
    case Problem::OutputRefusesFormat: return {CORVANE_FILE_DEVICE, CORVANE_REASON_NO_DEVICE};
    case Problem::PlaybackStopped:
    case Problem::PlaybackStalled: return {CORVANE_FILE_DEVICE, CORVANE_REASON_DEVICE_FAILED};
    case Problem::FirstSilent: return {CORVANE_FILE_FIRST, CORVANE_REASON_SILENT};
    case Problem::SecondSilent: return {CORVANE_FILE_SECOND, CORVANE_REASON_SILENT};
    case Problem::SnrOutOfReach: return {CORVANE_FILE_SECOND, CORVANE_REASON_OUT_OF_REACH};
    case Problem::AtPastFirstEnd: return {CORVANE_FILE_FIRST, CORVANE_REASON_NOT_PLACED};
    case Problem::OffsetPastSecondEnd: return {CORVANE_FILE_SECOND, CORVANE_REASON_NOT_PLACED};
  }
  return {CORVANE_FILE_NONE, CORVANE_REASON_NONE};
}

// The faces refuse these before any file is opened.
std::optional<JobEnd> Unusable(std::initializer_list<std::pair<CorvaneFile, const Argument*>> names) {
  for (const auto& [file, name] : names) {
    if (auto refused = RefusedName(file, *name)) return refused;
  }
  return std::nullopt;
}

JobEnd Interrupted(JobStatus status, std::vector<std::string> lines = {}) {
  return {status, CORVANE_FILE_NONE, CORVANE_REASON_INTERRUPTED, std::move(lines)};
}

// A mix that found nothing has nothing to say: no words are built for it.
std::vector<std::string> WordsOf(const MixJob& job, const JobNames& names, const Plan& plan, std::size_t from = 0) {
  if (job.problems().size() <= from) return {};
  return JobMessages(job, names, plan.words, from);
}

// The plan's stop, looked at on every turn of the play, before the face's own watcher.
class StopWatcher final : public PlaybackWatcher {
 public:
  StopWatcher(const Plan& plan, PlaybackWatcher* face) : plan_(plan), face_(face) {}

  Request Tick(std::uint64_t heardBytes, bool paused) override {
    if (plan_.Stopped()) return Request::Stop;
    return face_ != nullptr ? face_->Tick(heardBytes, paused) : Request::Continue;
  }

 private:
  const Plan& plan_;
  PlaybackWatcher* face_;
};

}  // namespace

std::optional<JobEnd> RefusedName(CorvaneFile file, const Argument& name) {
  if (name.stream == StandardStream::Output) return std::nullopt;
  if (name.text.empty()) return JobEnd{JobStatus::Failed, file, CORVANE_REASON_BAD_NAME, {"an empty name is not a file"}};
  if (!name.path) return JobEnd{JobStatus::Failed, file, CORVANE_REASON_BAD_NAME, {CannotPassOnText(name.text)}};
  return std::nullopt;
}

bool SkipsUnmixed(const MixJob& job, const Plan& plan) {
  return plan.unmixed == Unmixed::Skip && job.FirstLoaded() && StatusOf(job.problems()) == JobStatus::Unmixed;
}

JobEnd EndOf(const MixJob& job, std::vector<std::string> lines) {
  JobEnd end{StatusOf(job.problems()), CORVANE_FILE_NONE, CORVANE_REASON_NONE, std::move(lines), job.done()};
  if (!job.problems().empty()) {
    const Blame blame = BlameOf(job.problems().front(), job.first(), job.second());
    end.file = blame.file;
    end.reason = blame.reason;
  }
  return end;
}

std::string OneText(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += (text.empty() ? "" : "\n") + line;
  return text;
}

namespace {

// What becomes of OUTPUT when FIRST gives no sound: kept as it was, or
// replaced with an empty WAVE file, as CorvaneWrite always has.
enum class NoSound { KeepOutput, WriteEmpty };

// Where a mix goes: a file's name (null: one that cannot be opened), or
// standard output.
struct Destination {
  const platform::PathChar* path;
  bool standardOutput = false;
};

// A write's parts, which outlive it for the words told of it.
struct Written {
  FormatConversion conversion;
  std::optional<platform::OutputFile> file;
  std::optional<WaveStream> secondStream;  // SECOND, read along with a streamed FIRST
  std::optional<MixJob> job;
  bool skipped = false;  // a pair not mixed wrote nothing, as the plan asked
};

// The one road of every write.
void Write(Written& written, const platform::PathChar* first, const platform::PathChar* second,
           Destination output, const Plan& plan, const PairControls* controls, NoSound noSound) {
  // The output is looked at, and staged, before FIRST is read: staging
  // names nothing and touches nothing at OUTPUT, so an OUTPUT kept when
  // FIRST cannot be read is kept all the same.
  std::optional<platform::OutputFile>& file = written.file;
  const auto newOutput = [&] {
    file.reset();  // an output begun again goes first
    if (output.standardOutput) {
      file.emplace(platform::StandardOutput{});
    } else {
      file.emplace(output.path);
    }
  };
  newOutput();
  bool begun = false;
  const auto openOutput = [&]() -> platform::OutputFile& {
    if (begun) newOutput();
    begun = true;
    return *file;
  };
  // A FIRST that is a regular file is mixed window by window, so memory does
  // not grow with its length; one on a pipe is loaded whole, and so are both
  // sounds when SECOND may be converted, which needs it whole. So are they
  // when OUTPUT is a file cut and written where it stands: it may be FIRST
  // or SECOND, and the streamed mix reads them while it writes.
  const bool streamed = !plan.convert && !file->CutsInPlace() && CanStream(first);
  const SecondConversion* conversion = plan.convert ? &written.conversion : nullptr;
  std::optional<MixJob>& job = written.job;
  if (streamed) {
    written.secondStream.emplace(second);
    job.emplace(first, *written.secondStream, MixJob::FormatsOnly{});
  } else {
    job.emplace(first, second, conversion, controls);
  }
  // OUTPUT is not replaced with an empty file when FIRST cannot be read,
  // nor at all for a pair not mixed that the plan has write nothing.
  written.skipped = SkipsUnmixed(*job, plan);
  if (job->FirstLoaded() && !written.skipped) {
    if (streamed) {
      StreamMix(*job, first, *written.secondStream, openOutput, controls, second);
    } else {
      job->Save(openOutput());
    }
  }
  if (job->FirstLoaded() || noSound == NoSound::KeepOutput) return;
  // What the whole-file road gives, read again where the stream found no
  // sound (a FIRST that failed, or changed, as it was read).
  if (streamed) job.emplace(first, second, conversion, controls);
  job->Save(openOutput());
}

}  // namespace

JobEnd WriteJob(const Argument& first, const Argument& second, const Argument& output, const Plan& plan) {
  if (auto refused = Unusable({{CORVANE_FILE_FIRST, &first}, {CORVANE_FILE_SECOND, &second},
                               {CORVANE_FILE_OUTPUT, &output}})) {
    return *refused;
  }
  if (plan.Stopped()) return Interrupted(JobStatus::Failed, {"stopped before the mix was written"});
  const bool standardOutput = output.stream == StandardStream::Output;
  const PairControls controls{plan.controls, {first.text, second.text, output.text}};
  Written written;
  Write(written, first.path->c_str(), second.path->c_str(),
        {standardOutput ? nullptr : output.path->c_str(), standardOutput}, plan, &controls, NoSound::KeepOutput);
  const MixJob& job = *written.job;
  const int outputError = written.file ? written.file->error() : 0;
  return EndOf(job, WordsOf(job, {first, second, output.text, outputError, written.skipped}, plan));
}

void WriteUntold(const platform::PathChar* first, const platform::PathChar* second, const platform::PathChar* output) {
  Written written;
  Write(written, first, second, {output}, Plan{}, nullptr, NoSound::WriteEmpty);
}

JobEnd PlayJob(const Argument& first, const Argument& second, const Plan& plan, PlayFace* face) {
  if (auto refused = Unusable({{CORVANE_FILE_FIRST, &first}, {CORVANE_FILE_SECOND, &second}})) return *refused;
  if (plan.Stopped()) return Interrupted(JobStatus::Failed, {"stopped before the mix was played"});
  const FormatConversion conversion;
  const PairControls controls{plan.controls, {first.text, second.text, ""}};
  MixJob job(first.path->c_str(), second.path->c_str(), plan.convert ? &conversion : nullptr, &controls);
  const JobNames names{first, second, "", 0};
  // A stop during the load cut it short: nothing it found is worth telling.
  if (plan.Stopped()) return Interrupted(JobStatus::Failed, {"stopped before the mix was played"});
  // What is wrong with SECOND is told before the sound, not after it.
  std::vector<std::string> lines = WordsOf(job, names, plan);
  const std::size_t told = job.problems().size();
  PlaybackWatcher* watcher = face != nullptr ? face->Starting(lines, job.FirstLoaded() ? &job.first() : nullptr) : nullptr;
  if (job.FirstLoaded()) {
    StopWatcher stop(plan, watcher);
    job.Play(&stop);
  }
  if (face != nullptr) face->Ended();
  for (std::string& line : WordsOf(job, names, plan, told)) lines.push_back(std::move(line));
  JobEnd end = EndOf(job, std::move(lines));
  if (plan.Stopped() && end.reason == CORVANE_REASON_NONE) end.reason = CORVANE_REASON_INTERRUPTED;
  return end;
}

JobEnd CheckSoundJob(const Argument& sound, const Plan& plan) {
  if (auto refused = Unusable({{CORVANE_FILE_SECOND, &sound}})) return *refused;
  return CheckedSecond(LoadedSecond(sound.path->c_str()), sound, plan.words);
}

JobEnd CheckedSecond(const LoadedSecond& loaded, const Argument& name, Words words) {
  if (!loaded.problem()) {
    if (auto never = NeverMixedText(loaded.sound(), name, words)) {
      return {JobStatus::Failed, CORVANE_FILE_SECOND, CORVANE_REASON_WIDTH_NOT_MIXED, {std::move(*never)}};
    }
    return {};
  }
  const Blame blame = BlameOf(*loaded.problem(), loaded.sound(), loaded.sound());
  return {JobStatus::Failed, blame.file, blame.reason,
          {LoadProblemText(*loaded.problem(), loaded.sound(), name, words)}};
}

}  // namespace corvane
