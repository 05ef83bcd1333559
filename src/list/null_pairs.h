// A list of pairs as NUL-terminated names, three to a pair (FIRST, SECOND,
// OUTPUT), as `find -print0` and `xargs -0 -n 3` give them: the one format
// that holds every name, tabs, newlines and bytes that are not UTF-8
// included. Nothing is skipped: a name that starts with # is a name.
//
// The splitter takes the list a byte at a time, as its reader reads it, so
// the reader may keep a copy (of a pipe, to read it twice) or stop at a
// signal as it does for a list of lines; it holds one pair at most.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace corvane::list {

struct ListedPair {
  std::uint64_t number = 0;  // from 1, for messages: "pair 12"
  std::string first;
  std::string second;
  std::string output;
};

class NullPairSplitter {
 public:
  enum class Step { kMore, kPair, kFault };

  // Takes the next byte. kPair: pair() holds the pair it ended, until the
  // next byte. kFault: fault() says why the list is not one of pairs; the
  // splitter takes no more.
  Step Take(char byte);

  // At the end of the list: nothing when it ended with a whole pair (or
  // held none), else why it is not a list of pairs. A last name with no NUL
  // after it is refused, as the mark of a list cut short.
  std::optional<std::string> End() const;

  const ListedPair& pair() const { return pair_; }
  const std::string& fault() const { return fault_; }

 private:
  std::string& Name(int index);
  Step Fail(std::string why);

  ListedPair pair_;
  int name_ = 0;             // of the pair, 0 to 2, that the next byte goes into
  bool inName_ = false;      // a byte of it came
  std::size_t pairBytes_ = 0;
  std::string fault_;
};

}  // namespace corvane::list
