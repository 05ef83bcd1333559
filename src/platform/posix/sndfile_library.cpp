/*
 * Loads libsndfile's table once; a failed load stays null and is never retried.
 */
#include "platform/posix/sndfile_library.h"

namespace corvane::platform {

const SndfileLibrary* SystemSndfileLibrary() {
  static const SndfileLibrary* const system = LoadFunctionTable<SndfileLibrary>(kSndfileFileName).release();
  return system;
}

}  // namespace corvane::platform
