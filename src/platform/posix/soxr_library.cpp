#include "platform/posix/soxr_library.h"

#include <dlfcn.h>

#include <memory>

namespace corvane::platform {
namespace {

std::unique_ptr<const SoxrLibrary> LoadSoxrLibrary() {
  void* handle = dlopen(kSoxrFileName, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return nullptr;
  auto table = std::make_unique<SoxrLibrary>();
  bool complete = true;
#define CORVANE_SOXR_LOOKUP(name, result, parameters)                           \
  table->name = reinterpret_cast<result(*) parameters>(dlsym(handle, #name)); \
  complete = complete && table->name != nullptr;
  CORVANE_SOXR_FUNCTIONS(CORVANE_SOXR_LOOKUP)
#undef CORVANE_SOXR_LOOKUP
  if (!complete) {
    dlclose(handle);
    return nullptr;
  }
  return table;
}

}  // namespace

const SoxrLibrary* SystemSoxrLibrary() {
  static const SoxrLibrary* const system = LoadSoxrLibrary().release();
  return system;
}

}  // namespace corvane::platform
