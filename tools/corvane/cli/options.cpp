/*
 * Defines the table of options and the small functions that carry each one out. A row's `take`
 * function receives the option's value, checks it where there is something to check, and stores
 * the result in the shared OptionSettings; on a refusal it returns false and leaves the reason in
 * `refused`. Flags ignore the value, the mix's controls pass it on to SetControl, and the numbers
 * for batch are parsed here. The help reads the same rows through Options and OptionLabel, so an
 * option's behaviour and its description stay side by side.
 */
#include "cli/options.h"

#include <charconv>
#include <optional>

#include "job/controls.h"

namespace corvane::tool {
namespace {

// More at once only queue on the same disks and cores.
constexpr std::size_t kMostJobs = 1024;

// Reads the whole text as an unsigned decimal number, or gives nothing. from_chars skips no spaces
// and takes no sign here, so " 4", "+4" and "-4" are refused, as are an empty text and a number
// beyond 64 bits.
std::optional<std::uint64_t> Number(const std::string& text) {
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Parsing stops at the first character that is no digit without calling it an error, so the end
  // must be checked too: "8x" would otherwise pass as 8.
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The assignment's own value, true, is also the result, so a flag is set and accepted in one
// expression and can't be refused.
bool TakeHelp(OptionSettings& settings, const Argument&, std::string&) { return settings.help = true; }
bool TakeVersion(OptionSettings& settings, const Argument&, std::string&) { return settings.version = true; }
bool TakeQuiet(OptionSettings& settings, const Argument&, std::string&) { return settings.invocation.quiet = true; }
// Stored in the plan and not among the batch options, because write, play and batch share it.
bool TakeConvert(OptionSettings& settings, const Argument&, std::string&) {
  return settings.invocation.plan.convert = true;
}
bool TakeUpdate(OptionSettings& settings, const Argument&, std::string&) {
  return settings.invocation.batch.update = true;
}
bool TakeEnd(OptionSettings& settings, const Argument&, std::string&) { return settings.optionsEnded = true; }

bool TakeJobs(OptionSettings& settings, const Argument& value, std::string& refused) {
  const auto jobs = Number(value.text);
  if (!jobs || *jobs < 1 || *jobs > kMostJobs) {
    refused = "takes a number of pairs at once from 1 to " + std::to_string(kMostJobs);
    return false;
  }
  // The check above has held the number to 1024 at most, so narrowing it to size_t loses nothing.
  settings.invocation.batch.jobs = static_cast<std::size_t>(*jobs);
  return true;
}

// Splits at the first slash: "2/8" gives index 2 and count 8. "2/" fails on its empty count, and
// "1/2/3" on the count "2/3", which is not wholly a number.
bool TakeShard(OptionSettings& settings, const Argument& value, std::string& refused) {
  const std::size_t slash = value.text.find('/');
  const auto index = Number(value.text.substr(0, slash));
  // Without a slash the count must be refused here: npos + 1 wraps round to 0, so the whole text
  // would be read again and "4" would pass as 4/4.
  const auto count = slash == std::string::npos ? std::nullopt : Number(value.text.substr(slash + 1));
  // A count of 0 needs no test of its own, since an index of at least 1 is already above it. The
  // two fields are set only after this, so a refused value leaves the earlier shard as it was.
  if (!index || !count || *index < 1 || *index > *count) {
    refused = "takes K/N, with 1 <= K <= N";
    return false;
  }
  settings.invocation.batch.shardIndex = *index;
  settings.invocation.batch.shardCount = *count;
  return true;
}

// Each control is read by the engine's one reading; the option's name is its name.
bool TakeControl(OptionSettings& settings, std::string_view name, const Argument& value, std::string& refused) {
  // SetControl answers with the reason for a refusal, or with nothing once the control is taken.
  auto why = SetControl(settings.invocation.plan.controls, name, value.text);
  if (why) refused = std::move(*why);
  // Moving the text out leaves the optional itself filled, so this still tells a refusal from a
  // success.
  return !why;
}
// One small function per control, because Option::take is a plain function pointer and can't carry
// the control's name with it. The name passed on is the option's without its dashes.
bool TakeGain(OptionSettings& s, const Argument& v, std::string& r) { return TakeControl(s, "gain", v, r); }
bool TakeSnr(OptionSettings& s, const Argument& v, std::string& r) { return TakeControl(s, "snr", v, r); }
bool TakeAt(OptionSettings& s, const Argument& v, std::string& r) { return TakeControl(s, "at", v, r); }
bool TakeOffset(OptionSettings& s, const Argument& v, std::string& r) { return TakeControl(s, "offset", v, r); }
// A flag has no value to hand on, so SetControl gets the text of a default-made Argument.
bool TakeLoop(OptionSettings& s, const Argument&, std::string& r) { return TakeControl(s, "loop", {}, r); }
bool TakeSeed(OptionSettings& s, const Argument& v, std::string& r) { return TakeControl(s, "seed", v, r); }
bool TakeRule(OptionSettings& s, const Argument& v, std::string& r) { return TakeControl(s, "rule", v, r); }
// The whole Argument is kept, not just its text. Given twice, the later value replaces the earlier
// one, as it does for --with and --into.
bool TakeRecord(OptionSettings& settings, const Argument& value, std::string&) {
  settings.invocation.record = value;
  return true;
}

bool TakeWith(OptionSettings& settings, const Argument& value, std::string&) {
  settings.invocation.batch.with = value;
  return true;
}
bool TakeInto(OptionSettings& settings, const Argument& value, std::string&) {
  settings.invocation.batch.into = value;
  return true;
}

// In the help's order.
constexpr Option kOptions[] = {
    {"-h", "--help", "help", nullptr, kEveryCommand, true, ValueCompletion::kNothing,
     "print the usage: of every command, or of the command named", TakeHelp},
    {"-V", "--version", nullptr, nullptr, kEveryCommand, true, ValueCompletion::kNothing, "print the version", TakeVersion},
    {"-q", "--quiet", nullptr, nullptr, kPlay | kBatch, true, ValueCompletion::kNothing,
     "show no status while playing, nor progress\nand counts in a batch", TakeQuiet},
    {nullptr, "--convert", nullptr, nullptr, kWrite | kPlay | kBatch, false, ValueCompletion::kNothing,
     "bring SECOND to FIRST's rate, channels and width before the mix\n"
     "(write, play, batch): the rate as sox resamples it, mono to\n"
     "each channel, stereo to mono by the average, 8 and 16 bits\n"
     "as sox converts them; FIRST and the mix keep FIRST's format",
     TakeConvert},
    {nullptr, "--gain", nullptr, "DB", kWrite | kPlay | kBatch, false, ValueCompletion::kNothing,
     "scale SECOND by DB decibels (-120 to 60) before the mix", TakeGain},
    {nullptr, "--snr", nullptr, "DB|LOW:HIGH", kWrite | kPlay | kBatch, false, ValueCompletion::kNothing,
     "scale SECOND so that FIRST is DB decibels above it where\n"
     "SECOND sounds (-120 to 120); LOW:HIGH draws each pair's\n"
     "value from that range; replaces --gain, as --gain replaces it",
     TakeSnr},
    {nullptr, "--at", nullptr, "TIME", kWrite | kPlay | kBatch, false, ValueCompletion::kNothing,
     "start SECOND TIME seconds into FIRST, to the nearest frame", TakeAt},
    {nullptr, "--offset", nullptr, "TIME|random", kWrite | kPlay | kBatch, false, ValueCompletion::kNothing,
     "read SECOND from TIME seconds into it, or from a random\n"
     "frame from which it fills what is mixed",
     TakeOffset},
    {nullptr, "--loop", nullptr, nullptr, kWrite | kPlay | kBatch, false, ValueCompletion::kNothing,
     "repeat SECOND until FIRST's end", TakeLoop},
    {nullptr, "--seed", nullptr, "N", kWrite | kPlay | kBatch, false, ValueCompletion::kNothing,
     "seed every random draw (default 0); a pair's draws depend\n"
     "only on N and its names",
     TakeSeed},
    {nullptr, "--rule", nullptr, "headroom|add", kWrite | kPlay | kBatch, false, ValueCompletion::kWords,
     "mix by the headroom rule (the default) or the plain sum\n"
     "held to full scale",
     TakeRule},
    {nullptr, "--record", nullptr, "FILE", kWrite | kBatch, false, ValueCompletion::kAnyFile,
     "write a JSON line per pair to FILE: what it got", TakeRecord},
    {nullptr, "--", nullptr, nullptr, kEveryCommand, true, ValueCompletion::kNothing,
     "takes what follows as files, even when it starts with -", TakeEnd},
    {"-j", "--jobs", nullptr, "N", kBatch, false, ValueCompletion::kNothing,
     "mix N pairs at once (default: the CPUs it may use, as nproc\n"
     "counts them, and SLURM_CPUS_PER_TASK)",
     TakeJobs},
    {nullptr, "--shard", nullptr, "K/N", kBatch, false, ValueCompletion::kNothing,
     "take only the pairs K, K+N, K+2N, ... (1 <= K <= N),\n"
     "counting pairs, not blank lines or lines starting with #",
     TakeShard},
    {nullptr, "--update", nullptr, nullptr, kBatch, false, ValueCompletion::kNothing,
     "skip a pair whose OUTPUT is newer than both its inputs", TakeUpdate},
    {nullptr, "--with", nullptr, "SECOND", kBatch, false, ValueCompletion::kWaveFile, "the SECOND of every FIRST named", TakeWith},
    {nullptr, "--into", nullptr, "FOLDER", kBatch, false, ValueCompletion::kFolder,
     "the folder each FIRST's mix goes to, under FIRST's name", TakeInto},
};

}  // namespace

// A view of the static table, not a copy: it stays valid for the whole run, and its order is the
// one the help prints.
std::span<const Option> Options() { return kOptions; }

std::string OptionLabel(const Option& option) {
  // The space belongs to the value, so a flag's label ends right after its name.
  const std::string value = option.value != nullptr ? std::string(" ") + option.value : "";
  std::string label;
  // The value is repeated after each name the option has: --jobs gives "-j N, --jobs N", --gain,
  // which has no short name, just "--gain DB". The plain `word` is left out, so help shows as "-h,
  // --help".
  for (const char* name : {option.shortName, option.longName}) {
    if (name == nullptr) continue;
    if (!label.empty()) label += ", ";
    label += name + value;
  }
  return label;
}

}  // namespace corvane::tool
