// The entry points a host calls. The first two give 999 whatever happens
// inside: their hosts cannot learn of failures, so nothing here may crash or
// leak. The others give the status, what it is about, and the tool's words.
// No exception crosses into a host: each call catches what the job throws
// (only memory running out) and says so.
#include <algorithm>
#include <atomic>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "corvane.h"
#include "job/batch/batch_run.h"
#include "job/job.h"
#include "module/c_structs.h"
#include "module/message_buffer.h"

namespace {

using corvane::JobEnd;
using corvane::JobStatus;

// The public header spells the path type for C; inside it is the platform's.
static_assert(sizeof(CorvanePathChar) == sizeof(corvane::PathChar));
// Views the same characters under the other type, which the size check above guards; nothing is
// copied, and a null stays null.
const corvane::PathChar* Path(const CorvanePathChar* path) {
  return reinterpret_cast<const corvane::PathChar*>(path);
}

constexpr int kResult = 999;

// A null name becomes the empty one, so a missing argument is handled like an empty name and no
// null pointer reaches the conversion.
corvane::Argument NamedBy(const char* name) { return corvane::platform::ArgumentFromName(name == nullptr ? "" : name); }

// Used for batch options and for a batch run twice as well as for plans, so a host sees all of
// these as a usage end that concerns no file.
JobEnd BadPlan(std::string why) {
  return {JobStatus::Usage, CORVANE_FILE_NONE, CORVANE_REASON_BAD_PLAN, {std::move(why)}};
}

// The plan a host passed, or why it cannot be taken.
std::optional<JobEnd> ReadPlan(const CorvanePlan* given, corvane::Plan& plan) {
  // No plan is a valid plan: `plan` keeps the defaults it was built with.
  if (given == nullptr) return std::nullopt;
  // Comes before the first Read, because Read trusts the struct's own size to tell which fields
  // exist.
  if (auto refused = corvane::SizeRefusal(*given, "CorvanePlan")) return BadPlan(*refused);
  // A field past the end of a shorter struct reads as nothing and takes the default here, just as
  // if the host had left it at zero. The fields below follow the same pattern.
  plan.convert = corvane::Read(*given, &CorvanePlan::convert).value_or(0) != 0;
  // An unknown value is refused instead of falling back to the default, so a host learns that its
  // choice was not understood.
  switch (corvane::Read(*given, &CorvanePlan::words).value_or(CORVANE_WORDS_COMMANDS)) {
    case CORVANE_WORDS_COMMANDS: plan.words = corvane::Words::WithCommands; break;
    case CORVANE_WORDS_PLAIN: plan.words = corvane::Words::Plain; break;
    default: return BadPlan("CorvanePlan.words must be CORVANE_WORDS_COMMANDS or CORVANE_WORDS_PLAIN");
  }
  // Only the pointer is taken. A batch keeps it from CorvaneBatchNew until its run, so what it
  // points to has to last that long.
  plan.stop = corvane::Read(*given, &CorvanePlan::stop).value_or(nullptr);
  // Each control by the engine's one reading, refused in its words.
  const std::pair<const char*, const char* CorvanePlan::*> texts[] = {
      {"gain", &CorvanePlan::gain}, {"snr", &CorvanePlan::snr}, {"at", &CorvanePlan::at},
      {"offset", &CorvanePlan::offset}};
  // The first control refused ends the reading, with those before it already set in `plan`;
  // callers therefore must not use a plan that came with a refusal.
  for (const auto& [name, field] : texts) {
    const char* text = corvane::Read(*given, field).value_or(nullptr);
    // Null means the control was not given; an empty text is still handed to SetControl to judge.
    if (text == nullptr) continue;
    if (auto refused = corvane::SetControl(plan.controls, name, text)) {
      return BadPlan("CorvanePlan." + std::string(name) + " " + *refused);
    }
  }
  plan.controls.loop = corvane::Read(*given, &CorvanePlan::loop).value_or(0) != 0;
  plan.controls.seed = corvane::Read(*given, &CorvanePlan::seed).value_or(0);
  switch (corvane::Read(*given, &CorvanePlan::rule).value_or(CORVANE_RULE_HEADROOM)) {
    case CORVANE_RULE_HEADROOM: plan.controls.rule = corvane::mix::Rule::Headroom; break;
    case CORVANE_RULE_ADD: plan.controls.rule = corvane::mix::Rule::Add; break;
    default: return BadPlan("CorvanePlan.rule must be CORVANE_RULE_HEADROOM or CORVANE_RULE_ADD");
  }
  switch (corvane::Read(*given, &CorvanePlan::unmixed).value_or(CORVANE_UNMIXED_COPY)) {
    case CORVANE_UNMIXED_COPY: plan.unmixed = corvane::Unmixed::Copy; break;
    case CORVANE_UNMIXED_SKIP: plan.unmixed = corvane::Unmixed::Skip; break;
    default: return BadPlan("CorvanePlan.unmixed must be CORVANE_UNMIXED_COPY or CORVANE_UNMIXED_SKIP");
  }
  return std::nullopt;
}

// What the mix did, where the host's outcome reaches.
void PutDone(CorvaneOutcome* outcome, const corvane::MixDone& done) {
  // Also called with a default MixDone to clear these fields. Put skips a null outcome and fields
  // beyond its size, so no check is needed here.
  corvane::Put(outcome, &CorvaneOutcome::gainDb, done.gainDb);
  // A plain double has no empty state, so a ratio that does not exist is told as NaN, which a host
  // must test for before comparing.
  corvane::Put(outcome, &CorvaneOutcome::snrDb, done.snrDb.value_or(std::numeric_limits<double>::quiet_NaN()));
  // Put deduces one type from both the field and the value, so the casts must name the field's
  // exact type, even where both are 64 bits wide.
  corvane::Put(outcome, &CorvaneOutcome::atFrame, static_cast<unsigned long long>(done.at));
  corvane::Put(outcome, &CorvaneOutcome::offsetFrame, static_cast<unsigned long long>(done.offset));
  corvane::Put(outcome, &CorvaneOutcome::loops, static_cast<unsigned long long>(done.loops));
  corvane::Put(outcome, &CorvaneOutcome::saturated, static_cast<unsigned long long>(done.saturated));
}

// The outcome and the message into the host's struct and buffer.
int Tell(int status, CorvaneFile file, CorvaneReason reason, std::string_view text, CorvaneOutcome* outcome,
         char* message, std::size_t messageSize) noexcept {
  corvane::Put(outcome, &CorvaneOutcome::status, status);
  corvane::Put(outcome, &CorvaneOutcome::file, static_cast<int>(file));
  corvane::Put(outcome, &CorvaneOutcome::reason, static_cast<int>(reason));
  // The length of the whole text, whatever `messageSize` is, so a host can tell when its buffer
  // was too small.
  corvane::Put(outcome, &CorvaneOutcome::messageLength, text.size());
  // Clears what an earlier call may have left in the host's struct, so an end without a mix
  // carries no old numbers.
  PutDone(outcome, {});
  corvane::CopyMessage(text, message, messageSize);
  return status;
}

// Runs `job`; memory running out, the only thing it throws, is told
// without taking any more.
template <typename Job>
int RunTold(Job job, CorvaneOutcome* outcome, char* message, std::size_t messageSize) noexcept {
  try {
    const JobEnd end = job();
    // A temporary made by OneText lives until this statement ends, so the view Tell takes of it
    // stays valid.
    const int status = Tell(static_cast<int>(end.status), end.file, end.reason, corvane::OneText(end.lines),
                            outcome, message, messageSize);
    // Must follow Tell, which resets these same fields; the other way round the job's figures
    // would be lost.
    PutDone(outcome, end.done);
    return status;
  } catch (...) {
    return Tell(CORVANE_FAILED, CORVANE_FILE_NONE, CORVANE_REASON_NONE, "out of memory", outcome, message,
                messageSize);
  }
}

// The pairs a host added, kept in memory.
class HeldPairs final : public corvane::PairList {
 public:
  // Keeps a reference, not a copy: the vector must outlive this list and must not change while it
  // is read. CorvaneBatchRun ensures both by holding the batch's lock.
  explicit HeldPairs(const std::vector<corvane::Pair>& pairs) : pairs_(pairs) {}
  std::optional<corvane::Pair> Next() override {
    // At the end this gives nothing on every further call, until Rewind starts again from the
    // first pair.
    if (next_ == pairs_.size()) return std::nullopt;
    return pairs_[next_++];
  }
  bool Rewind() override {
    next_ = 0;
    return true;
  }

 private:
  const std::vector<corvane::Pair>& pairs_;
  // Index of the pair Next gives out next; equal to the size once all are given.
  std::size_t next_ = 0;
};

// Each pair's end told to the host's callback.
class CallbackWatcher final : public corvane::BatchWatcher {
 public:
  CallbackWatcher(CorvanePairDone done, void* context, bool everyPair)
      : done_(done), context_(context), everyPair_(everyPair) {}

  void PairDone(std::uint64_t place, const corvane::Pair&, const JobEnd& end, bool upToDate) override {
    // A host may run a batch without a callback and rely on the counts alone.
    if (done_ == nullptr) return;
    // A host told only of problems pays no call (nor words) per mixed pair:
    // from Python each call takes the interpreter's lock.
    if (!everyPair_ && end.status == JobStatus::Mixed) return;
    CorvaneOutcome outcome{};
    // The size has to be set before PutDone, since Put stores nothing in a struct whose size is
    // zero.
    outcome.size = sizeof outcome;
    std::string text;
    // When there is no memory for the words, the host still hears of the pair, with an empty text
    // and a length of 0.
    try {
      text = corvane::OneText(end.lines);
    } catch (...) {
    }
    outcome.status = static_cast<int>(end.status);
    outcome.file = static_cast<int>(end.file);
    outcome.reason = static_cast<int>(end.reason);
    outcome.messageLength = text.size();
    PutDone(&outcome, end.done);
    // The outcome and the text are locals of this call, so the host must copy whatever it wants to
    // keep after its callback returns.
    done_(context_, static_cast<std::size_t>(place), &outcome, upToDate ? 1 : 0, text.c_str());
  }

  void ListFailed(const std::string&) override {}  // a list in memory cannot change

 private:
  CorvanePairDone done_;
  void* context_;
  bool everyPair_;
};

}  // namespace

// What a host's batch handle points to: CorvaneBatchNew fills the plan, the add calls append
// pairs, CorvaneBatchRun works through them once, and CorvaneBatchFree ends it.
struct CorvaneBatch {
  corvane::Plan plan;
  // CorvaneBatchNew can return only a pointer, so a refusal waits here until CorvaneBatchRun can
  // tell it.
  std::optional<JobEnd> planRefused;
  std::mutex addMutex;  // over pairs
  std::vector<corvane::Pair> pairs;
  // Set by the first run whose plan and options were accepted, and not cleared again.
  std::atomic<bool> ran{false};
};

// Takes paths in the platform's own characters, while the calls that report take char names and
// pass them through NamedBy.
extern "C" CORVANE_EXPORT int CORVANE_CALL CorvaneWrite(const CorvanePathChar* firstPath,
                                                        const CorvanePathChar* secondPath,
                                                        const CorvanePathChar* outputPath) {
  try {
    corvane::WriteUntold(Path(firstPath), Path(secondPath), Path(outputPath));
  } catch (...) {
  }
  return kResult;
}

extern "C" CORVANE_EXPORT int CORVANE_CALL CorvanePlay(const CorvanePathChar* firstPath,
                                                       const CorvanePathChar* secondPath) {
  // The job is built inside the try, so its destructor has run on either road before the host gets
  // its answer.
  try {
    corvane::MixJob job(Path(firstPath), Path(secondPath));
    job.Play();
  } catch (...) {
  }
  return kResult;
}

extern "C" CORVANE_EXPORT int CORVANE_CALL CorvaneWriteReport(const char* firstPath, const char* secondPath,
                                                              const char* outputPath, char* message,
                                                              size_t messageSize) {
  // A null output would make CorvaneMix play the sound, so a missing name is passed on as an empty
  // one and stays a write.
  return CorvaneMix(firstPath, secondPath, outputPath == nullptr ? "" : outputPath, nullptr, nullptr, message,
                    messageSize);
}

extern "C" CORVANE_EXPORT int CORVANE_CALL CorvanePlayReport(const char* firstPath, const char* secondPath,
                                                             char* message, size_t messageSize) {
  // The null output is what selects playing.
  return CorvaneMix(firstPath, secondPath, nullptr, nullptr, nullptr, message, messageSize);
}

extern "C" CORVANE_EXPORT int CORVANE_CALL CorvaneCheckSound(const char* path, char* message,
                                                             size_t messageSize) {
  return RunTold([&] { return corvane::CheckSoundJob(NamedBy(path), {}); }, nullptr, message, messageSize);
}

extern "C" CORVANE_EXPORT const char* CORVANE_CALL CorvaneVersion(void) { return CORVANE_VERSION; }

extern "C" CORVANE_EXPORT int CORVANE_CALL CorvaneMix(const char* firstPath, const char* secondPath,
                                                      const char* outputPath, const CorvanePlan* plan,
                                                      CorvaneOutcome* outcome, char* message, size_t messageSize) {
  return RunTold(
      [&] {
        corvane::Plan taken;
        // The plan is read before any name is converted, so a bad plan is what the host hears of
        // even when a name is bad too.
        if (auto refused = ReadPlan(plan, taken)) return *refused;
        // Only null means play; an empty output name goes on to WriteJob.
        if (outputPath == nullptr) return corvane::PlayJob(NamedBy(firstPath), NamedBy(secondPath), taken);
        return corvane::WriteJob(NamedBy(firstPath), NamedBy(secondPath), NamedBy(outputPath), taken);
      },
      outcome, message, messageSize);
}

extern "C" CORVANE_EXPORT CorvaneBatch* CORVANE_CALL CorvaneBatchNew(const CorvanePlan* plan) {
  try {
    auto batch = std::make_unique<CorvaneBatch>();
    // A refused plan still yields a batch, and pairs can be added to it; null is returned only
    // when something was thrown.
    batch->planRefused = ReadPlan(plan, batch->plan);
    // From here the host owns the batch and must give it to CorvaneBatchFree.
    return batch.release();
  } catch (...) {
    return nullptr;
  }
}

extern "C" CORVANE_EXPORT int CORVANE_CALL CorvaneBatchAdd(CorvaneBatch* batch, const char* firstPath,
                                                           const char* secondPath, const char* outputPath) {
  // Without a plan the pair carries no controls of its own, and without a buffer a failure shows
  // only in the returned status.
  return CorvaneBatchAddWithPlan(batch, firstPath, secondPath, outputPath, nullptr, nullptr, 0);
}

namespace {

// A pair's plan as the controls' text a batch pair carries (controls.h):
// only what the plan sets, so the rest stays the batch's.
std::string ControlsText(const CorvanePlan& plan) {
  // A gain of "-6" with loop set and a seed of 7 becomes "gain=-6,loop,seed=7".
  std::string text;
  const auto add = [&](const char* name, const std::string& value) {
    if (!text.empty()) text += ',';
    text += name;
    // An empty value leaves the bare name, which is how loop is written.
    if (!value.empty()) (text += '=') += value;
  };
  const std::pair<const char*, const char* CorvanePlan::*> texts[] = {
      {"gain", &CorvanePlan::gain}, {"snr", &CorvanePlan::snr}, {"at", &CorvanePlan::at},
      {"offset", &CorvanePlan::offset}};
  for (const auto& [name, field] : texts) {
    if (const char* value = corvane::Read(plan, field).value_or(nullptr)) add(name, value);
  }
  if (corvane::Read(plan, &CorvanePlan::loop).value_or(0) != 0) add("loop", "");
  // A seed of 0 counts as not set, so the pair then keeps the batch's seed.
  if (const auto seed = corvane::Read(plan, &CorvanePlan::seed).value_or(0)) add("seed", std::to_string(seed));
  if (corvane::Read(plan, &CorvanePlan::rule).value_or(0) == CORVANE_RULE_ADD) add("rule", "add");
  return text;
}

}  // namespace

extern "C" CORVANE_EXPORT int CORVANE_CALL CorvaneBatchAddWithPlan(CorvaneBatch* batch, const char* firstPath,
                                                                   const char* secondPath, const char* outputPath,
                                                                   const CorvanePlan* plan, char* message,
                                                                   size_t messageSize) {
  return RunTold(
      [&]() -> JobEnd {
        if (batch == nullptr) return {JobStatus::Failed, CORVANE_FILE_NONE, CORVANE_REASON_NONE, {"no batch was given"}};
        // Read as CorvaneMix reads a plan, so it is refused in the same words.
        corvane::Plan checked;
        // `checked` is dropped after this; what travels with the pair is the text ControlsText
        // takes from the host's struct, which must hold only readable values by then.
        if (auto refused = ReadPlan(plan, checked)) return *refused;
        // Taken before the size is read, so two threads adding at once cannot give their pairs the
        // same number; the first is "pair 1".
        std::lock_guard lock(batch->addMutex);
        batch->pairs.push_back({"pair " + std::to_string(batch->pairs.size() + 1), NamedBy(firstPath),
                                NamedBy(secondPath), NamedBy(outputPath), plan != nullptr ? ControlsText(*plan) : ""});
        return {};
      },
      nullptr, message, messageSize);
}

namespace {

// The batch's options, or why they cannot be taken.
std::optional<JobEnd> ReadOptions(const CorvaneBatchOptions* given, corvane::BatchPlan& plan) {
  // Set ahead of the null check, so a host that passes no options gets the default number of jobs
  // too.
  plan.jobs = corvane::DefaultJobs();
  if (given == nullptr) return std::nullopt;
  if (auto refused = corvane::SizeRefusal(*given, "CorvaneBatchOptions")) return BadPlan(*refused);
  // Zero jobs means no choice and keeps the default.
  if (const unsigned jobs = corvane::Read(*given, &CorvaneBatchOptions::jobs).value_or(0)) plan.jobs = jobs;
  plan.update = corvane::Read(*given, &CorvaneBatchOptions::update).value_or(0) != 0;
  const auto count = corvane::Read(*given, &CorvaneBatchOptions::shardCount).value_or(0);
  const auto index = corvane::Read(*given, &CorvaneBatchOptions::shardIndex).value_or(0);
  // A count of 0 means the work is not split, which is one shard.
  plan.shardCount = count == 0 ? 1 : count;
  plan.shardIndex = index;
  // Indexes start at 0: a count of 4 takes 0 to 3, and an unsplit batch takes only 0.
  if (plan.shardIndex >= plan.shardCount) {
    return BadPlan("CorvaneBatchOptions.shardIndex must be below shardCount");
  }
  if (const char* ledger = corvane::Read(*given, &CorvaneBatchOptions::ledger).value_or(nullptr)) {
    plan.ledger = NamedBy(ledger);
    // An unusable ledger name is refused here, before the batch is marked as run.
    if (auto refused = corvane::RefusedName(CORVANE_FILE_NONE, plan.ledger)) {
      return BadPlan("CorvaneBatchOptions.ledger: " + refused->lines.front());
    }
  }
  return std::nullopt;
}

// A name that no file has, found before any pair runs.
std::optional<JobEnd> UnusableName(const std::vector<corvane::Pair>& pairs) {
  // Stops at the first bad name, looking at each pair's FIRST, SECOND and output in that order.
  for (const corvane::Pair& pair : pairs) {
    // Holds pointers to the names so that the strings are not copied for each pair.
    for (const auto& [file, name] : {std::pair{CORVANE_FILE_FIRST, &pair.first},
                                     std::pair{CORVANE_FILE_SECOND, &pair.second},
                                     std::pair{CORVANE_FILE_OUTPUT, &pair.output}}) {
      if (auto refused = corvane::RefusedName(file, *name)) {
        // Puts the pair's place in front, such as "pair 3: ", since the refusal itself concerns
        // just one name.
        refused->lines.front().insert(0, pair.where + ": ");
        return refused;
      }
    }
  }
  return std::nullopt;
}

void PutCounts(CorvaneBatchCounts* given, const corvane::BatchCounts& counts) {
  corvane::Put(given, &CorvaneBatchCounts::written, static_cast<unsigned long long>(counts.written));
  corvane::Put(given, &CorvaneBatchCounts::unmixed, static_cast<unsigned long long>(counts.unmixed));
  corvane::Put(given, &CorvaneBatchCounts::failed, static_cast<unsigned long long>(counts.failed));
  corvane::Put(given, &CorvaneBatchCounts::upToDate, static_cast<unsigned long long>(counts.upToDate));
}

}  // namespace

extern "C" CORVANE_EXPORT int CORVANE_CALL CorvaneBatchRun(CorvaneBatch* batch, const CorvaneBatchOptions* options,
                                                           CorvanePairDone done, void* context,
                                                           CorvaneBatchCounts* counts, CorvaneOutcome* outcome,
                                                           char* message, size_t messageSize) {
  // Zeroed before anything can be refused, so a run that ends early leaves no old counts with the
  // host.
  PutCounts(counts, {});
  return RunTold(
      [&]() -> JobEnd {
        if (batch == nullptr) return BadPlan("no batch was given");
        if (batch->planRefused) return *batch->planRefused;
        corvane::BatchPlan plan;
        plan.plan = batch->plan;
        if (auto refused = ReadOptions(options, plan)) return *refused;
        // Comes after the plan and options checks, so a refusal there does not use up the one run.
        // The exchange is atomic: of two calls at the same time, one gets through.
        if (batch->ran.exchange(true)) return BadPlan("a batch runs once");
        // Held until the run is over: an add from another thread waits, and the vector that
        // HeldPairs refers to cannot move under it.
        std::lock_guard lock(batch->addMutex);
        if (auto refused = UnusableName(batch->pairs)) return *refused;
        HeldPairs pairs(batch->pairs);
        corvane::Batch run(pairs, plan);
        // An error found here ends the call before Run, so no callback is made and the counts stay
        // zero.
        const corvane::CheckedPairs checked = run.Check();
        if (!checked.error.empty()) return {JobStatus::Failed, checked.file, checked.reason, {checked.error}};
        // An older host's struct, too short for the field, hears of every pair.
        const bool everyPair =
            options == nullptr || corvane::Read(*options, &CorvaneBatchOptions::tellEveryPair).value_or(1) != 0;
        CallbackWatcher watcher(done, context, everyPair);
        const corvane::BatchCounts made = run.Run(watcher);
        PutCounts(counts, made);
        // The status sums up the whole batch from its counts; the ends of single pairs reach the
        // host only through the callback.
        JobEnd end{corvane::WorstOf(made), CORVANE_FILE_NONE, CORVANE_REASON_NONE, {corvane::SummaryText(made)}};
        if (made.stopped) {
          // This `done` is a number and hides the callback of the same name.
          const std::uint64_t done = made.written + made.unmixed + made.failed + made.upToDate;
          end.reason = CORVANE_REASON_INTERRUPTED;
          // The min keeps the unsigned subtraction from wrapping: 7 done of 10 leaves 3, and a sum
          // above the total would give 0.
          end.lines.front() += "; stopped, " + std::to_string(run.total() - std::min(run.total(), done)) + " not done";
        }
        return end;
      },
      outcome, message, messageSize);
}

// Null is allowed, as delete ignores it. The batch must not be in use by another call, since its
// lock and pairs go with it.
extern "C" CORVANE_EXPORT void CORVANE_CALL CorvaneBatchFree(CorvaneBatch* batch) { delete batch; }
