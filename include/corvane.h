/* Corvane: mixes two PCM WAVE files, then writes or plays the mix.
 *
 * Paths are NUL-terminated UTF-16 strings. Both functions return 999
 * whatever happens: a file that cannot be read, formats that cannot be
 * mixed or an output that cannot be written are not reported. */
#ifndef CORVANE_H
#define CORVANE_H

#ifdef _WIN32
#include <wchar.h>
typedef wchar_t CorvanePathChar;
#ifdef CORVANE_BUILDING
/* The module's definition file names the exports: plain names, fixed
 * ordinals, whatever the calling convention makes of the symbols. */
#define CORVANE_EXPORT
#else
#define CORVANE_EXPORT __declspec(dllimport)
#endif
#else
#ifdef __cplusplus
typedef char16_t CorvanePathChar;
#else
#include <uchar.h>
typedef char16_t CorvanePathChar;
#endif
#define CORVANE_EXPORT __attribute__((visibility("default")))
#endif

/* The calling convention: __stdcall on 32-bit x86 Windows, as DLLs that
 * other languages call expect; the platform's default everywhere else. */
#if defined(_WIN32) && (defined(__i386__) || defined(_M_IX86))
#define CORVANE_CALL __stdcall
#else
#define CORVANE_CALL
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Mixes the second file into the first and writes the mix to outputPath,
 * which is replaced only once the whole file is written. */
CORVANE_EXPORT int CORVANE_CALL CorvaneWrite(const CorvanePathChar* firstPath,
                                             const CorvanePathChar* secondPath,
                                             const CorvanePathChar* outputPath);

/* Mixes the second file into the first and plays the mix on the default
 * audio output, returning when it has been heard to its end. */
CORVANE_EXPORT int CORVANE_CALL CorvanePlay(const CorvanePathChar* firstPath,
                                            const CorvanePathChar* secondPath);

#ifdef __cplusplus
}
#endif

#endif
