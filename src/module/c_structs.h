// The public structs that carry their own size, read and filled as far as
// the host's size reaches: a host built against an older header passes a
// shorter struct, one built against a newer header a longer one.
#pragma once

#include <cstddef>
#include <cstring>
#include <optional>
#include <string>

namespace corvane {

// Whether `field` lies wholly within the `size` bytes the host gave.
template <typename Struct, typename Field>
bool Within(std::size_t size, Field Struct::*field) {
  alignas(Struct) unsigned char storage[sizeof(Struct)] = {};
  const auto* base = reinterpret_cast<const Struct*>(storage);
  const auto offset = static_cast<std::size_t>(reinterpret_cast<const unsigned char*>(&(base->*field)) - storage);
  return offset + sizeof(Field) <= size;
}

// The host's value of `field`, or nothing where its struct ends before it.
template <typename Struct, typename Field>
std::optional<Field> Read(const Struct& given, Field Struct::*field) {
  if (!Within(given.size, field)) return std::nullopt;
  return given.*field;
}

// Sets `field` where the host's struct holds it.
template <typename Struct, typename Field>
void Put(Struct* given, Field Struct::*field, Field value) {
  if (given != nullptr && Within(given->size, field)) given->*field = value;
}

// Why a struct of `size` bytes cannot be taken, or nothing: it must hold
// its size, and what lies past the fields this library knows must be zero
// (later fields left at their defaults), or an option would go unheeded.
template <typename Struct>
std::optional<std::string> SizeRefusal(const Struct& given, const char* name) {
  if (given.size < sizeof(std::size_t)) return std::string(name) + ".size must be set to sizeof(" + name + ")";
  if (given.size <= sizeof(Struct)) return std::nullopt;
  const auto* bytes = reinterpret_cast<const unsigned char*>(&given);
  for (std::size_t at = sizeof(Struct); at < given.size; ++at) {
    if (bytes[at] != 0) {
      return std::string(name) + " has fields this library does not know; it is older than the header the host was built with";
    }
  }
  return std::nullopt;
}

}  // namespace corvane
