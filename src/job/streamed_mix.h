// The mix of a long FIRST written window by window, through the reader's
// own chunk scan and the mixer's own kernels, instead of with both sounds
// held whole: the same bytes as the module writes, in memory that does not
// grow with the length.
#pragma once

#include <cstddef>
#include <functional>

#include "job/mix_job.h"
#include "platform/output_file.h"
#include "sound/wave_stream.h"

namespace corvane {

// A MB: large enough that the calls cost nothing beside the copies, small
// enough to stay in the caches' reach and to fault in few fresh pages (4-MB
// windows took a fifth more CPU time for a 10-minute pair, measured).
inline constexpr std::size_t kStreamWindowBytes = std::size_t{1} << 20;
// A FIRST that fits in one window is mixed in windows of this size instead:
// the C library maps a block of MBs afresh on every write and each read
// faults its pages in (most of a 1-s pair's time, measured), where blocks
// this small come back from its heap already faulted.
inline constexpr std::size_t kShortWindowBytes = std::size_t{64} << 10;

// Whether FIRST can be streamed: a regular file, read once to measure its
// samples and again to mix them.
bool CanStream(const platform::PathChar* firstPath);

// Streams the mix of `job` (made FormatsOnly from FIRST's path and
// `second`) into the output that `openOutput` opens, `windowBytes` of FIRST
// at a time (kShortWindowBytes where FIRST fits in one; rounded down to
// whole samples); what goes wrong is told to the job, as MixJob::Save
// would find it. A SECOND that fails to be read to its
// end leaves FIRST unmixed, as Load would: the output is then begun again.
// With `controls` asking anything, SECOND is placed and scaled by them: it
// is read again from `secondPath` where it is a regular file (looped, or
// measured for an SNR, then mixed), else held whole.
void StreamMix(MixJob& job, const platform::PathChar* firstPath, WaveStream& second,
               const std::function<platform::OutputFile&()>& openOutput, const PairControls* controls = nullptr,
               const platform::PathChar* secondPath = nullptr, std::size_t windowBytes = kStreamWindowBytes);

}  // namespace corvane
