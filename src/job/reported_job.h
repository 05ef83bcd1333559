// A job run for a host that wants to know what happened: the tool's status
// and the tool's words, with the tool's rules (OUTPUT is left alone when
// FIRST gives no sound).
#pragma once

#include <string>

#include "report/job_status.h"

namespace corvane {

struct Reported {
  JobStatus status;
  std::string message;  // the tool's lines, joined by newlines; empty when mixed
};

// Names as a host passes them: UTF-8, or on Linux any bytes; null or empty
// names no file.
Reported WriteReported(const char* firstName, const char* secondName, const char* outputName);
Reported PlayReported(const char* firstName, const char* secondName);
// Whether `name` loads as PCM WAVE, as a batch checks each SECOND before
// its first pair: Mixed when it does, else Failed with why.
Reported CheckReported(const char* name);

}  // namespace corvane
