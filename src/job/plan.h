// The options of one job, whichever face passed them. A new option of the
// mix is a field here, read by the road that needs it; the faces only fill it.
#pragma once

#include <cstdint>
#include "job/controls.h"

namespace corvane {

// How the words are put: with the sox and ffmpeg commands that mend a file,
// as at a shell, or the same sentences without them, for a window.
enum class Words { WithCommands, Plain };

// What a pair that cannot be mixed writes: FIRST alone, as of old, or nothing.
enum class Unmixed { Copy, Skip };

struct Plan {
  bool convert = false;  // a SECOND of another format is brought to FIRST's before the mix
  Unmixed unmixed = Unmixed::Copy;
  Words words = Words::WithCommands;
  Controls controls;  // SECOND's level and placement; none: today's mix
  // Set (from a signal handler or another thread) to end the job as soon as
  // it can: a play stops, a batch starts no new pair. Null: never.
  const volatile int* stop = nullptr;

  // Read as an atomic: workers look while a handler or another thread stores.
  bool Stopped() const { return stop != nullptr && __atomic_load_n(stop, __ATOMIC_RELAXED) != 0; }
};

// A digest of every option that shapes a mix's bytes, stable from run to
// run and machine to machine: an output made under another digest is stale.
// An option that shapes the bytes joins it here, and only here.
std::uint64_t ShapingDigest(const Plan& plan);

}  // namespace corvane
