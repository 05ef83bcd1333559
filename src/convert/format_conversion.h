// --convert: a SECOND of another format brought to FIRST's channels, rate
// and width before the mix, as sox would convert it (sox SECOND -r RATE -c
// CHANNELS -b BITS -D). FIRST is never resampled: one our own reader does
// not take is decoded to 16-bit PCM in its own rate and channels.
#pragma once

#include "convert/second_conversion.h"

namespace corvane {

class FormatConversion final : public SecondConversion {
 public:
  // Channels by sox's rule (second_conversion.h); 8- and 16-bit samples
  // only. Only the frames the mix reaches are made.
  std::optional<ConversionRefusal> Convert(const CWaveSound& first, const CWaveSound& second,
                                           CWaveSound& converted) const override;
  // Through libsndfile, widths reduced as sox -D reduces them: rounded, no dither.
  std::optional<DecodeRefusal> Decode(const platform::PathChar* path, CWaveSound& decoded,
                                      const CWaveSound* mixedInto = nullptr) const override;
};

}  // namespace corvane
