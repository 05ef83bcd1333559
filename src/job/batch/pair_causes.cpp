#include "job/batch/pair_causes.h"

#include <algorithm>

namespace corvane {
namespace {

void Erase(std::string& text, const std::string& name, std::string_view stand) {
  if (name.empty()) return;
  for (std::size_t at; (at = text.find(name)) != std::string::npos;) text.replace(at, name.size(), stand);
}

// The words without the pair's own names: OUTPUT first, as it often holds FIRST's name.
std::string CauseOf(const Pair& pair, const JobEnd& end) {
  std::string cause = std::to_string(static_cast<int>(end.status)) + "\n";
  for (const std::string& line : end.lines) cause += line + "\n";
  Erase(cause, pair.output.text, "\x01O");
  Erase(cause, pair.first.text, "\x01F");
  Erase(cause, pair.second.text, "\x01S");
  return cause;
}

}  // namespace

std::string PairText(const Pair& pair, const JobEnd& end) {
  std::string text = pair.where + ":";
  for (std::size_t i = 0; i < end.lines.size(); ++i) text += (i == 0 ? " " : "; ") + end.lines[i];
  return text;
}

bool PairCauses::Add(std::uint64_t place, const Pair& pair, const JobEnd& end) {
  const std::string cause = CauseOf(pair, end);
  std::string text = PairText(pair, end);
  std::lock_guard lock(mutex_);
  const auto [found, fresh] = index_.try_emplace(cause, causes_.size());
  if (fresh) {
    causes_.push_back({end.status, 1, place, place, text, text});
    return true;
  }
  PairCause& kept = causes_[found->second];
  ++kept.count;
  // Workers finish out of order: first and last are by place in the list.
  if (place < kept.firstPlace) {
    kept.firstPlace = place;
    kept.first = std::move(text);
  } else if (place > kept.lastPlace) {
    kept.lastPlace = place;
    kept.last = std::move(text);
  }
  return false;
}

std::vector<PairCause> PairCauses::Causes() const {
  std::vector<PairCause> causes;
  {
    std::lock_guard lock(mutex_);
    causes = causes_;
  }
  // In the list's order, whichever worker met a cause first.
  std::sort(causes.begin(), causes.end(),
            [](const PairCause& a, const PairCause& b) { return a.firstPlace < b.firstPlace; });
  return causes;
}

}  // namespace corvane
