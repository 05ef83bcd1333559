// --convert: a SECOND of another format brought to FIRST's channels, rate
// and width before the mix, as sox would convert it (sox SECOND -r RATE -c
// CHANNELS -b BITS -D). FIRST is never converted.
#pragma once

#include "convert/second_conversion.h"

namespace corvane {

class FormatConversion final : public SecondConversion {
 public:
  // Mono goes to each of FIRST's channels and stereo to mono by the
  // average; other counts that differ are refused. 8- and 16-bit samples
  // only. Only the frames the mix reaches are made.
  std::optional<ConversionRefusal> Convert(const CWaveSound& first, const CWaveSound& second,
                                           CWaveSound& converted) const override;
};

}  // namespace corvane
