#include "job/batch/pair_check.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "platform/output_file.h"

namespace corvane {
namespace {

// An OUTPUT as the file system shows it, looked at once for both checks.
struct OutputSeen {
  std::filesystem::path path;
  std::optional<platform::FileIdentity> identity;
};

OutputSeen Look(const Pair& pair) {
  // FilePath keeps the bytes of a name that is not UTF-8, where a path made
  // of the string itself could not be spelled.
  std::filesystem::path path = platform::FilePath(pair.output.path->c_str()).value_or("");
  std::optional<platform::FileIdentity> identity = platform::IdentityOf(path);
  return {std::move(path), std::move(identity)};
}

// Two names of one file are one OUTPUT: "out//a.wav" and "./out/a.wav",
// an absolute name and a relative one, a name through a linked folder.
// The file's identity where it or its folder exists; else the name, as the
// file system would read it.
std::string OutputKey(const OutputSeen& output) {
  const std::optional<platform::FileIdentity>& identity = output.identity;
  const std::filesystem::path::string_type name = identity ? identity->name : output.path.lexically_normal().native();
  std::string key(identity ? "=" : "~");
  if (identity) {
    key.append(reinterpret_cast<const char*>(&identity->device), sizeof identity->device);
    key.append(reinterpret_cast<const char*>(&identity->node), sizeof identity->node);
  }
  key.append(reinterpret_cast<const char*>(name.data()), name.size() * sizeof name[0]);
  return key;
}

// Binary at a terminal helps nobody, as write says too.
std::optional<std::string> TerminalOutput(const Pair& pair, const OutputSeen& output) {
  if (!output.identity || !output.identity->characterDevice) return std::nullopt;
  const std::optional<int> descriptor = platform::NamedDescriptor(pair.output.path->c_str());
  if (!descriptor || !platform::DescriptorIsTerminal(*descriptor)) return std::nullopt;
  return pair.where + ": " + pair.output.text + " is a terminal; send the mix to a file or a pipe";
}

// FNV-1a over the name's bytes: 64 bits on every platform, so collisions,
// each costing another reading of the list, stay rare even on 32-bit ones.
std::uint64_t Hash(const std::string& key) {
  std::uint64_t hash = 0xcbf29ce484222325;
  for (const char byte : key) hash = (hash ^ static_cast<unsigned char>(byte)) * 0x100000001b3;
  return hash;
}

CheckedPairs Failed(const PairList& pairs) {
  return {0, pairs.error(), pairs.usage(), CORVANE_FILE_LIST,
          pairs.usage() ? CORVANE_REASON_BAD_NAME : CORVANE_REASON_READ_ERROR};
}

CheckedPairs CannotRewind() {
  return {0, "cannot read the list a second time", false, CORVANE_FILE_LIST, CORVANE_REASON_READ_ERROR};
}

// The SECONDs met last, so one that many pairs share is checked once while
// memory stays bounded whatever the list holds; one met again after many
// others is only checked again.
class RecentSeconds {
 public:
  // True the first time `name` is met among the recent ones, which it joins.
  bool New(const platform::PathString& name) {
    const std::uint64_t hash = Hash(std::string(reinterpret_cast<const char*>(name.data()), name.size() * sizeof name[0]));
    if (std::find(hashes_.begin(), hashes_.end(), hash) != hashes_.end()) return false;
    hashes_[next_++ % hashes_.size()] = hash;
    return true;
  }

 private:
  std::array<std::uint64_t, 64> hashes_{};
  std::size_t next_ = 0;
};

}  // namespace

CheckedPairs CheckPairs(PairList& pairs, const SecondCheck& checkSecond) {
  std::vector<std::uint64_t> hashes;
  RecentSeconds seconds;
  while (const auto pair = pairs.Next()) {
    const OutputSeen output = Look(*pair);
    if (const auto terminal = TerminalOutput(*pair, output)) {
      return {0, *terminal, false, CORVANE_FILE_OUTPUT, CORVANE_REASON_WRITE_ERROR};
    }
    if (seconds.New(*pair->second.path)) {
      if (const auto why = checkSecond(pair->second)) return {0, why->why, false, CORVANE_FILE_SECOND, why->reason};
    }
    hashes.push_back(Hash(OutputKey(output)));
  }
  if (!pairs.error().empty()) return Failed(pairs);
  const std::uint64_t count = hashes.size();

  std::sort(hashes.begin(), hashes.end());
  std::set<std::uint64_t> met;
  for (std::size_t i = 1; i < hashes.size(); ++i) {
    if (hashes[i] == hashes[i - 1]) met.insert(hashes[i]);
  }
  hashes = {};
  if (!pairs.Rewind()) return CannotRewind();
  if (met.empty()) return {count, "", false, CORVANE_FILE_NONE, CORVANE_REASON_NONE};

  // Names seen so far for each hash that met another: few, unless the list
  // really repeats an OUTPUT, which the first repeat ends.
  std::map<std::uint64_t, std::vector<std::pair<std::string, std::string>>> seen;
  while (const auto pair = pairs.Next()) {
    const auto key = OutputKey(Look(*pair));
    const std::uint64_t hash = Hash(key);
    if (met.count(hash) == 0) continue;
    for (const auto& [earlierKey, earlierWhere] : seen[hash]) {
      if (earlierKey == key) {
        return {0, earlierWhere + " and " + pair->where + " both write " + pair->output.text, true, CORVANE_FILE_LIST,
                CORVANE_REASON_DUPLICATE_OUTPUT};
      }
    }
    seen[hash].emplace_back(key, pair->where);
  }
  if (!pairs.error().empty()) return Failed(pairs);
  if (!pairs.Rewind()) return CannotRewind();
  return {count, "", false, CORVANE_FILE_NONE, CORVANE_REASON_NONE};
}

}  // namespace corvane
