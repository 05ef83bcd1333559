// A struct of the C interface as a host makes it: zeroed, its size set, and
// then only the fields the test means. The structs grow at their ends, so
// listing every field would have to change with each.
#pragma once

#include <cstddef>

template <typename Struct>
Struct Sized(std::size_t size = sizeof(Struct)) {
  Struct value{};
  value.size = size;
  return value;
}
