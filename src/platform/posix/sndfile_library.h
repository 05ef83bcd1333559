// The few libsndfile functions that decode a sound file of another format
// for --convert, looked up at run time the first time a file needs them: a
// job that decodes nothing maps no libsndfile, the library builds without
// its headers, and a machine without it still mixes PCM WAVE. The
// declarations are our own, with the layouts of libsndfile's C ABI.
#pragma once

#include <cstdint>

#include "platform/posix/function_table.h"

struct SNDFILE_tag;

namespace corvane::platform {

using SNDFILE = SNDFILE_tag;
using sf_count_t = std::int64_t;

inline constexpr int kSndfileRead = 0x10;  // SFM_READ

// SF_INFO, filled by sf_open: frames is 64-bit in every build of 1.x.
struct SndfileInfo {
  sf_count_t frames;
  int samplerate;
  int channels;
  int format;
  int sections;
  int seekable;
};

// name, result, parameters
#define CORVANE_SNDFILE_FUNCTIONS(X)                                           \
  X(sf_open_fd, SNDFILE*, (int descriptor, int mode, SndfileInfo* info, int closeDescriptor)) \
  X(sf_readf_double, sf_count_t, (SNDFILE*, double* frames, sf_count_t count)) \
  X(sf_close, int, (SNDFILE*))                                                 \
  X(sf_error, int, (SNDFILE*))                                                 \
  X(sf_strerror, const char*, (SNDFILE*))

struct SndfileLibrary {
  CORVANE_FUNCTION_TABLE(CORVANE_SNDFILE_FUNCTIONS)
};

// The machine's libsndfile (Debian: libsndfile1), loaded on first use and
// kept for the process; null where there is none or it lacks a function.
const SndfileLibrary* SystemSndfileLibrary();

// The file name it is loaded by, for the words of a machine without it.
inline constexpr const char* kSndfileFileName = "libsndfile.so.1";

}  // namespace corvane::platform
