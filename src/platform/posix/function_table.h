// A table of C functions from a shared library opened at run time, the
// first time something needs it, so the library builds without the other
// library's headers and runs without it. Each table is declared from one
// list of X(name, result, parameters), so a function is named once.
#pragma once

#include <dlfcn.h>

#include <memory>
#include <type_traits>

// One pointer for each function of FUNCTIONS, named as the library names it,
// and a walk over them with those names for the loader.
#define CORVANE_FUNCTION_TABLE(FUNCTIONS)     \
  FUNCTIONS(CORVANE_FUNCTION_TABLE_MEMBER)    \
  template <typename Visit>                   \
  void ForEachFunction(Visit&& visit) {       \
    FUNCTIONS(CORVANE_FUNCTION_TABLE_VISIT)   \
  }
#define CORVANE_FUNCTION_TABLE_MEMBER(name, result, parameters) result(*name) parameters = nullptr;
#define CORVANE_FUNCTION_TABLE_VISIT(name, result, parameters) visit(#name, name);

namespace corvane::platform {

// The table from the library `fileName`, or null when it cannot be loaded or
// lacks any of the functions. A loaded library stays for the process: the
// table's pointers lead into it, and some (libasound's plugins) do not
// survive being unloaded.
template <typename Table>
std::unique_ptr<const Table> LoadFunctionTable(const char* fileName) {
  void* handle = dlopen(fileName, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return nullptr;
  auto table = std::make_unique<Table>();
  bool complete = true;
  table->ForEachFunction([&](const char* name, auto& function) {
    function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(dlsym(handle, name));
    complete = complete && function != nullptr;
  });
  if (!complete) {
    dlclose(handle);
    return nullptr;
  }
  return table;
}

}  // namespace corvane::platform
