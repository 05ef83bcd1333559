// One pair's line of a record (--record): what it got, as JSON, so a data
// set can be checked and made again.
#pragma once

#include <string>

#include "job/job.h"

namespace corvane {

// {"output":…,"status":…,"gain_db":…,"snr_db":…|null,"at":…,"offset":…,"loops":…,"saturated":…}
// with at and offset in frames, ended by a newline.
std::string RecordLine(const std::string& output, const JobEnd& end);

// "N samples clipped", when the mix held any at full scale; else empty.
std::string ClippedText(const JobEnd& end);

}  // namespace corvane
