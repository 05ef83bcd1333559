// The pairs `corvane batch` is given: the lines of a list, or every FIRST
// with one SECOND into one folder.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "job/batch/pair_list.h"

namespace corvane::tool {

using platform::Argument;

// The lines FIRST<TAB>SECOND<TAB>OUTPUT of `list` (which may name standard
// input), or with `nullList` its NUL-terminated names, three to a pair;
// null, with `error` set, when it cannot be opened.
std::unique_ptr<PairList> OpenPairFile(const Argument& list, bool nullList, std::string& error);

// Each of `firsts` with `second` into `folder`, under FIRST's own name.
std::unique_ptr<PairList> OneSecondPairs(const Argument& second, const Argument& folder,
                                         const std::vector<Argument>& firsts);

}  // namespace corvane::tool
