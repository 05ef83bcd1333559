// The tool's one way of telling the person something went wrong: a line on
// stderr, prefixed with the program's name.
#pragma once

#include <string>
#include <vector>

namespace corvane::tool {

void Complain(const std::string& message);

// While one lives, what its thread complains of is kept in `lines`, each
// with `prefix` after the program's name, instead of being written: for
// jobs on many threads whose lines must be told together, and by whom.
class ComplaintsKept {
 public:
  explicit ComplaintsKept(std::string prefix);
  ~ComplaintsKept();
  ComplaintsKept(const ComplaintsKept&) = delete;
  ComplaintsKept& operator=(const ComplaintsKept&) = delete;

  std::vector<std::string> lines;  // each ends in a newline

 private:
  friend void Complain(const std::string& message);
  std::string prefix_;
  ComplaintsKept* outer_;
};

}  // namespace corvane::tool
