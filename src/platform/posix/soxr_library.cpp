/*
 * Loads libsoxr's table once, with concurrent first callers waiting for the same result.
 */
#include "platform/posix/soxr_library.h"

namespace corvane::platform {

const SoxrLibrary* SystemSoxrLibrary() {
  static const SoxrLibrary* const system = LoadFunctionTable<SoxrLibrary>(kSoxrFileName).release();
  return system;
}

}  // namespace corvane::platform
