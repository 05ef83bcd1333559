#include "platform/posix/sndfile_library.h"

#include <dlfcn.h>

#include <memory>

namespace corvane::platform {
namespace {

std::unique_ptr<const SndfileLibrary> LoadSndfileLibrary() {
  void* handle = dlopen(kSndfileFileName, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return nullptr;
  auto table = std::make_unique<SndfileLibrary>();
  bool complete = true;
#define CORVANE_SNDFILE_LOOKUP(name, result, parameters)                           \
  table->name = reinterpret_cast<result(*) parameters>(dlsym(handle, #name)); \
  complete = complete && table->name != nullptr;
  CORVANE_SNDFILE_FUNCTIONS(CORVANE_SNDFILE_LOOKUP)
#undef CORVANE_SNDFILE_LOOKUP
  if (!complete) {
    dlclose(handle);
    return nullptr;
  }
  return table;
}

}  // namespace

const SndfileLibrary* SystemSndfileLibrary() {
  static const SndfileLibrary* const system = LoadSndfileLibrary().release();
  return system;
}

}  // namespace corvane::platform
