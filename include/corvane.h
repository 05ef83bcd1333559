/* Corvane: mixes two PCM WAVE files, then writes or plays the mix.
 *
 * CorvaneWrite and CorvanePlay take NUL-terminated UTF-16 paths and return
 * 999 whatever happens: a file that cannot be read, formats that cannot be
 * mixed or an output that cannot be written are not reported.
 *
 * The reporting functions beside them take UTF-8 paths and say what
 * happened, as the command-line tool does: a status, and the tool's words.
 *
 * Every function may be called from many threads at once. None throws,
 * installs a signal handler or writes to stdout or stderr. */
#ifndef CORVANE_H
#define CORVANE_H

#include <stddef.h>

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

/* A path literal of the platform's UTF-16 type, for CorvaneWrite and
 * CorvanePlay: CORVANE_PATH("mix.wav") is u"mix.wav" or L"mix.wav". */
#ifdef _WIN32
#define CORVANE_PATH(text) L##text
#else
#define CORVANE_PATH(text) u##text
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
 * which is replaced only once the whole file is written. Opens no audio
 * output. */
CORVANE_EXPORT int CORVANE_CALL CorvaneWrite(const CorvanePathChar* firstPath,
                                             const CorvanePathChar* secondPath,
                                             const CorvanePathChar* outputPath);

/* Mixes the second file into the first and plays the mix on the default
 * audio output, returning when it has been heard to its end. Only the mix
 * opens a device, once it is made. */
CORVANE_EXPORT int CORVANE_CALL CorvanePlay(const CorvanePathChar* firstPath,
                                            const CorvanePathChar* secondPath);

/* The results of the reporting functions: the tool's exit statuses. */
#define CORVANE_MIXED 0   /* mixed and written, or played to its end */
#define CORVANE_FAILED 1  /* nothing written or played */
#define CORVANE_UNMIXED 3 /* FIRST went out alone: SECOND was unreadable, not
                             PCM WAVE, or not mixable with it */

/* As CorvaneWrite, with these differences. The paths are NUL-terminated
 * UTF-8; on Linux any bytes, as file names there are. When FIRST gives no
 * sound, outputPath is left as it was (CorvaneWrite replaces it with an
 * empty WAVE file). Returns CORVANE_MIXED, CORVANE_UNMIXED or
 * CORVANE_FAILED, and puts the tool's message into `message`: its lines
 * joined by newlines, empty when mixed, always NUL-terminated, and cut,
 * when longer than messageSize - 1 bytes, between two characters. A null
 * message, or a messageSize of 0, takes no message. */
CORVANE_EXPORT int CORVANE_CALL CorvaneWriteReport(const char* firstPath, const char* secondPath,
                                                   const char* outputPath, char* message,
                                                   size_t messageSize);

/* As CorvanePlay, reporting as CorvaneWriteReport does; only the mix opens
 * an audio output. */
CORVANE_EXPORT int CORVANE_CALL CorvanePlayReport(const char* firstPath, const char* secondPath,
                                                  char* message, size_t messageSize);

/* Whether the file at the UTF-8 `path` loads as PCM WAVE: CORVANE_MIXED
 * when it does, CORVANE_FAILED with the reason in `message` when not. For a
 * host that mixes one SECOND into many files and checks it once first. */
CORVANE_EXPORT int CORVANE_CALL CorvaneCheckSound(const char* path, char* message, size_t messageSize);

#ifdef __cplusplus
}
#endif

#endif
