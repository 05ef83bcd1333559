// The few libsoxr functions a rate conversion uses, looked up at run time
// the first time a conversion needs one: a job that converts no rate maps no
// libsoxr, the library builds without its headers, and a machine without it
// still converts channels and widths. The declarations are our own, with
// the layouts libsoxr's ABI gives them.
#pragma once

#include <cstddef>

#include "platform/posix/function_table.h"

struct soxr;

namespace corvane::platform {

using soxr_t = soxr*;
using soxr_error_t = const char*;

inline constexpr int kSoxrFloat32Interleaved = 0;  // SOXR_FLOAT32_I
inline constexpr unsigned long kSoxrHighQuality = 4;  // SOXR_HQ, 20-bit precision

struct SoxrIoSpec {
  int itype;
  int otype;
  double scale;
  void* e;
  unsigned long flags;
};

struct SoxrQualitySpec {
  double precision;
  double phaseResponse;
  double passbandEnd;
  double stopbandBegin;
  void* e;
  unsigned long flags;
};

struct SoxrRuntimeSpec {
  unsigned log2MinDftSize;
  unsigned log2LargeDftSize;
  unsigned coefSizeKbytes;
  unsigned numThreads;
  void* e;
  unsigned long flags;
};

// name, result, parameters
#define CORVANE_SOXR_FUNCTIONS(X)                                                                    \
  X(soxr_io_spec, SoxrIoSpec, (int itype, int otype))                                               \
  X(soxr_quality_spec, SoxrQualitySpec, (unsigned long recipe, unsigned long flags))                \
  X(soxr_runtime_spec, SoxrRuntimeSpec, (unsigned threads))                                         \
  X(soxr_create, soxr_t,                                                                            \
    (double inputRate, double outputRate, unsigned channels, soxr_error_t*, const SoxrIoSpec*,      \
     const SoxrQualitySpec*, const SoxrRuntimeSpec*))                                               \
  X(soxr_process, soxr_error_t,                                                                     \
    (soxr_t, const void* input, std::size_t inputFrames, std::size_t* taken, void* output,          \
     std::size_t outputFrames, std::size_t* given))                                                 \
  X(soxr_delete, void, (soxr_t))

struct SoxrLibrary {
  CORVANE_FUNCTION_TABLE(CORVANE_SOXR_FUNCTIONS)
};

// The machine's libsoxr (Debian: libsoxr0), loaded on first use and kept
// for the process; null where there is none or it lacks a function.
const SoxrLibrary* SystemSoxrLibrary();

// The file name it is loaded by, for the words of a machine without it.
inline constexpr const char* kSoxrFileName = "libsoxr.so.0";

}  // namespace corvane::platform
