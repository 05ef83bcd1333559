/*
 * Fills a table of libasound's functions by name, all or nothing, and swaps the thread's ALSA
 * error handler for a silent one while a guard object lives.
 */
#include "platform/posix/alsa_library.h"

#include <dlfcn.h>

namespace corvane::platform {
namespace {

void IgnoreMessage(const char*, int, const char*, int, const char*, va_list) {}

}  // namespace

QuietAlsaMessages::QuietAlsaMessages(const AlsaLibrary& alsa)
    : alsa_(alsa), previous_(alsa.snd_lib_error_set_local(IgnoreMessage)) {}

// Must run on the constructing thread, whose handler was saved; nested guards unwind in reverse
// order.
QuietAlsaMessages::~QuietAlsaMessages() { alsa_.snd_lib_error_set_local(previous_); }

std::unique_ptr<const AlsaLibrary> LoadAlsaLibrary(const char* fileName) {
  void* handle = dlopen(fileName, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return nullptr;
  auto table = std::make_unique<AlsaLibrary>();
  bool complete = true;
// One missing symbol leaves `complete` false, whatever the later lookups find.
#define CORVANE_ALSA_LOOKUP(name, result, parameters)                              \
  table->name = reinterpret_cast<result(*) parameters>(dlsym(handle, #name));    \
  complete = complete && table->name != nullptr;
  CORVANE_ALSA_FUNCTIONS(CORVANE_ALSA_LOOKUP)
#undef CORVANE_ALSA_LOOKUP
  if (!complete) {
    dlclose(handle);
    return nullptr;
  }
  return table;
}

const AlsaLibrary* SystemAlsaLibrary() {
  // Initialised once, even with threads racing here; a failed load stays null and is not retried.
  static const AlsaLibrary* const system = LoadAlsaLibrary("libasound.so.2").release();
  return system;
}

}  // namespace corvane::platform
