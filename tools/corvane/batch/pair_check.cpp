#include "batch/pair_check.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <vector>

namespace corvane::tool {
namespace {

// Two names that the file system reads as one path ("out//a.wav",
// "./out/a.wav") are one OUTPUT.
std::filesystem::path::string_type OutputKey(const Pair& pair) {
  // FilePath keeps the bytes of a name that is not UTF-8, where a path made
  // of the string itself could not be spelled.
  return platform::FilePath(pair.output.path->c_str()).value_or("").lexically_normal().native();
}

// FNV-1a over the name's bytes: 64 bits on every platform, so collisions,
// each costing another reading of the list, stay rare even on 32-bit ones.
std::uint64_t Hash(const std::filesystem::path::string_type& key) {
  std::uint64_t hash = 0xcbf29ce484222325;
  const auto* bytes = reinterpret_cast<const unsigned char*>(key.data());
  for (std::size_t i = 0; i < key.size() * sizeof key[0]; ++i) hash = (hash ^ bytes[i]) * 0x100000001b3;
  return hash;
}

CheckedPairs Failed(const PairList& pairs) { return {0, pairs.error(), pairs.usage(), {}}; }

CheckedPairs CannotRewind() { return {0, "cannot read the list a second time", false, {}}; }

}  // namespace

CheckedPairs CheckPairs(PairList& pairs) {
  std::vector<std::uint64_t> hashes;
  std::set<platform::PathString> secondNames;
  std::vector<Argument> seconds;
  while (const auto pair = pairs.Next()) {
    hashes.push_back(Hash(OutputKey(*pair)));
    if (secondNames.insert(*pair->second.path).second) seconds.push_back(pair->second);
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
  if (met.empty()) return {count, "", false, std::move(seconds)};

  // Names seen so far for each hash that met another: few, unless the list
  // really repeats an OUTPUT, which the first repeat ends.
  std::map<std::uint64_t, std::vector<std::pair<std::filesystem::path::string_type, std::string>>> seen;
  while (const auto pair = pairs.Next()) {
    const auto key = OutputKey(*pair);
    const std::uint64_t hash = Hash(key);
    if (met.count(hash) == 0) continue;
    for (const auto& [earlierKey, earlierWhere] : seen[hash]) {
      if (earlierKey == key) {
        return {0, earlierWhere + " and " + pair->where + " both write " + pair->output.text, true, {}};
      }
    }
    seen[hash].emplace_back(key, pair->where);
  }
  if (!pairs.error().empty()) return Failed(pairs);
  if (!pairs.Rewind()) return CannotRewind();
  return {count, "", false, std::move(seconds)};
}

}  // namespace corvane::tool
