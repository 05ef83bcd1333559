/*
 * Splits a byte stream into triples of NUL-ended names: Take fills one name at a time and reports
 * a pair at its third NUL, and End tells whether the bytes stopped between pairs. The first fault
 * sticks, and both keep reporting it.
 */
#include "list/null_pairs.h"

#include "list/list_name.h"

namespace corvane::list {
namespace {

// As for a line of the other list: far beyond three paths, and a bound on
// what one pair can make the reader hold.
constexpr std::size_t kLongestPair = 64 * 1024;

const char* const kNames[] = {"FIRST", "SECOND", "OUTPUT"};

}  // namespace

std::string& NullPairSplitter::Name(int index) {
  return index == 0 ? pair_.first : index == 1 ? pair_.second : pair_.output;
}

NullPairSplitter::Step NullPairSplitter::Fail(std::string why) {
  fault_ = "pair " + std::to_string(pair_.number) + ": " + std::move(why);
  return Step::kFault;
}

NullPairSplitter::Step NullPairSplitter::Take(char byte) {
  if (!fault_.empty()) return Step::kFault;
  // Clearing waits for this byte, so that the caller can still read the pair just reported.
  if (name_ == 0 && !inName_ && pairBytes_ == 0) {  // a new pair starts
    ++pair_.number;
    pair_.first.clear();
    pair_.second.clear();
    pair_.output.clear();
  }
  ++pairBytes_;
  if (byte != '\0') {
    // Earlier NULs count too, but a NUL itself is not tested: it adds nothing to hold.
    if (pairBytes_ > kLongestPair) return Fail("longer than " + std::to_string(kLongestPair) + " bytes");
    Name(name_).push_back(byte);
    inName_ = true;
    return Step::kMore;
  }
  if (const auto why = NameFault(Name(name_))) return Fail(std::string(kNames[name_]) + ": " + *why);
  inName_ = false;
  if (++name_ < 3) return Step::kMore;
  name_ = 0;
  pairBytes_ = 0;
  return Step::kPair;
}

std::optional<std::string> NullPairSplitter::End() const {
  if (!fault_.empty()) return fault_;
  const std::string where = "pair " + std::to_string(pair_.number);
  if (inName_) {
    return where + ": its " + kNames[name_] +
           " is not ended by a NUL: the list was cut short, or its names are not NUL-terminated";
  }
  // After "a", NUL, "b", NUL, no name is open but name_ is 2: OUTPUT never came.
  if (name_ != 0) {
    return where + ": the list ends after " + std::to_string(name_) + " of its 3 names";
  }
  return std::nullopt;
}

}  // namespace corvane::list
