/*
 * Loads libasound's function table and silences its error messages on the calling thread for the
 * life of a guard object.
 */
#include "platform/posix/alsa_library.h"

namespace corvane::platform {
namespace {

void IgnoreMessage(const char*, int, const char*, int, const char*, va_list) {}

}  // namespace

QuietAlsaMessages::QuietAlsaMessages(const AlsaLibrary& alsa)
    : alsa_(alsa), previous_(alsa.snd_lib_error_set_local(IgnoreMessage)) {}

// Must run on the constructing thread, because the handler it puts back is per-thread.
QuietAlsaMessages::~QuietAlsaMessages() { alsa_.snd_lib_error_set_local(previous_); }

std::unique_ptr<const AlsaLibrary> LoadAlsaLibrary(const char* fileName) {
  return LoadFunctionTable<AlsaLibrary>(fileName);
}

const AlsaLibrary* SystemAlsaLibrary() {
  static const AlsaLibrary* const system = LoadAlsaLibrary("libasound.so.2").release();
  return system;
}

}  // namespace corvane::platform
