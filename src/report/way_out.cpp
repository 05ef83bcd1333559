#include "report/way_out.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace corvane {
namespace {

// What the tool calls standard input in its messages.
constexpr const char* kStandardInput = "standard input";

bool IsSafeInShell(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || std::string_view("/._-+,:=@%").find(c) != std::string_view::npos;
}

bool EndsWithWaveSuffix(const std::string& name, const std::string& suffix) {
  if (name.size() <= suffix.size()) return false;
  return std::equal(suffix.rbegin(), suffix.rend(), name.rbegin(),
                    [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
}

// `name` without its .wav or .wave, and `tag` after it: voice.wav, "44k" -> voice-44k.wav.
std::string CopyName(const std::string& name, const std::string& tag) {
  if (name == kStandardInput) return "standard-input-" + tag + ".wav";
  std::string stem = name;
  for (const char* suffix : {".wav", ".wave"}) {
    if (EndsWithWaveSuffix(stem, suffix)) stem.resize(stem.size() - std::string(suffix).size());
  }
  return stem + "-" + tag + ".wav";
}

// sox's words for the input: its type when the name does not tell it, and `-` for standard input.
std::string SoxInput(const std::string& name, const std::string& type) {
  const std::string typed = type.empty() ? "" : "-t " + type + " ";
  if (name == kStandardInput) return (type.empty() ? "-t wav " : typed) + "-";
  return typed + ShellWord(name);
}

std::string RateTag(std::uint32_t rate) {
  if (rate < 1000) return std::to_string(rate) + "hz";
  return std::to_string(rate / 1000) + "k";
}

}  // namespace

std::string ShellWord(const std::string& name) {
  const std::string word = name.starts_with("-") ? "./" + name : name;
  if (!word.empty() && std::all_of(word.begin(), word.end(), IsSafeInShell)) return word;
  std::string quoted = "'";
  for (const char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::string PlainCopyCommand(const std::string& name, const WaveFileHeader* target,
                             const std::optional<FileType>& type) {
  const std::string copy = ShellWord(CopyName(name, target != nullptr ? RateTag(target->samplesPerSecond) : "pcm"));
  if (type && *type->soxType == '\0') {
    const std::string input = name == kStandardInput ? "-" : ShellWord(name);
    if (target == nullptr) return "ffmpeg -i " + input + " -c:a pcm_s16le " + copy;
    return "ffmpeg -i " + input + " -ar " + std::to_string(target->samplesPerSecond) + " -ac " +
           std::to_string(target->channels) + " -c:a " + (target->bitsPerSample == 8 ? "pcm_u8 " : "pcm_s16le ") + copy;
  }
  const std::string input = SoxInput(name, type ? type->soxType : "");
  if (target == nullptr) return "sox " + input + " -b 16 " + copy;
  return "sox " + input + " -r " + std::to_string(target->samplesPerSecond) + " -c " +
         std::to_string(target->channels) + " -b " + std::to_string(target->bitsPerSample) + " " + copy;
}

}  // namespace corvane
