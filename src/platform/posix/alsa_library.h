// The few libasound functions the ALSA device uses, looked up at run time so
// the library builds with the compiler alone and still runs, without sound,
// on a machine that has no libasound. The declarations are our own: the
// runtime library is usually there, its development headers often are not.
#pragma once

#include <cstdarg>
#include <memory>

#include "platform/posix/function_table.h"

struct snd_pcm_t;
struct snd_pcm_hw_params_t;
struct pollfd;

namespace corvane::platform {

using snd_pcm_sframes_t = long;
using snd_pcm_uframes_t = unsigned long;

// The values libasound's ABI gives these.
inline constexpr int kPcmStreamPlayback = 0;
inline constexpr int kPcmNonBlock = 1;
inline constexpr int kPcmFormatU8 = 1;
inline constexpr int kPcmFormatS16Le = 2;
inline constexpr int kPcmFormatS32Le = 10;
inline constexpr int kPcmFormatS24Packed3Le = 32;
inline constexpr int kPcmAccessRwInterleaved = 3;
inline constexpr int kPcmStatePrepared = 2;
inline constexpr int kPcmStateRunning = 3;
inline constexpr int kPcmStateXrun = 4;

using snd_local_error_handler_t = void (*)(const char* file, int line, const char* function,
                                          int error, const char* format, va_list arguments);

// name, result, parameters
#define CORVANE_ALSA_FUNCTIONS(X)                                                              \
  X(snd_pcm_open, int, (snd_pcm_t**, const char* name, int stream, int mode))                 \
  X(snd_pcm_close, int, (snd_pcm_t*))                                                          \
  X(snd_pcm_set_params, int,                                                                   \
    (snd_pcm_t*, int format, int access, unsigned channels, unsigned rate, int softResample,   \
     unsigned latencyMicroseconds))                                                            \
  X(snd_pcm_get_params, int,                                                                   \
    (snd_pcm_t*, snd_pcm_uframes_t* bufferFrames, snd_pcm_uframes_t* periodFrames))            \
  X(snd_pcm_hw_params_malloc, int, (snd_pcm_hw_params_t**))                                    \
  X(snd_pcm_hw_params_free, void, (snd_pcm_hw_params_t*))                                      \
  X(snd_pcm_hw_params_current, int, (snd_pcm_t*, snd_pcm_hw_params_t*))                        \
  X(snd_pcm_hw_params_can_pause, int, (const snd_pcm_hw_params_t*))                            \
  X(snd_pcm_poll_descriptors_count, int, (snd_pcm_t*))                                         \
  X(snd_pcm_poll_descriptors, int, (snd_pcm_t*, pollfd*, unsigned space))                      \
  X(snd_pcm_poll_descriptors_revents, int,                                                     \
    (snd_pcm_t*, pollfd*, unsigned count, unsigned short* revents))                            \
  X(snd_pcm_writei, snd_pcm_sframes_t, (snd_pcm_t*, const void* buffer, snd_pcm_uframes_t))    \
  X(snd_pcm_start, int, (snd_pcm_t*))                                                          \
  X(snd_pcm_state, int, (snd_pcm_t*))                                                          \
  X(snd_pcm_delay, int, (snd_pcm_t*, snd_pcm_sframes_t* frames))                               \
  X(snd_pcm_avail_update, snd_pcm_sframes_t, (snd_pcm_t*))                                     \
  X(snd_pcm_pause, int, (snd_pcm_t*, int enable))                                              \
  X(snd_pcm_drop, int, (snd_pcm_t*))                                                           \
  X(snd_pcm_drain, int, (snd_pcm_t*))                                                          \
  X(snd_pcm_nonblock, int, (snd_pcm_t*, int nonblock))                                         \
  X(snd_pcm_prepare, int, (snd_pcm_t*))                                                        \
  X(snd_pcm_recover, int, (snd_pcm_t*, int error, int silent))                                 \
  X(snd_lib_error_set_local, snd_local_error_handler_t, (snd_local_error_handler_t))

struct AlsaLibrary {
  CORVANE_FUNCTION_TABLE(CORVANE_ALSA_FUNCTIONS)
};

// libasound prints its own errors on stderr ("cannot find card 0" on every
// open without a sound card). The library reports nothing itself, so its
// ALSA calls run with a silent handler, set for the calling thread only:
// the host's own use of ALSA keeps its handler.
class QuietAlsaMessages {
 public:
  explicit QuietAlsaMessages(const AlsaLibrary& alsa);
  ~QuietAlsaMessages();
  QuietAlsaMessages(const QuietAlsaMessages&) = delete;
  QuietAlsaMessages& operator=(const QuietAlsaMessages&) = delete;

 private:
  const AlsaLibrary& alsa_;
  const snd_local_error_handler_t previous_;
};

// The table from the library `fileName`, as LoadFunctionTable loads one.
std::unique_ptr<const AlsaLibrary> LoadAlsaLibrary(const char* fileName);

// The machine's libasound, loaded on first use; null where there is none.
// Never freed: a device worker left behind on a stuck server may still use
// it while the process exits.
const AlsaLibrary* SystemAlsaLibrary();

}  // namespace corvane::platform
