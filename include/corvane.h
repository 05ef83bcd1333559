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
#define CORVANE_USAGE 2   /* the call itself cannot be taken: a plan's value out
                             of range (the tool's usage error) */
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

/* ---- The job with a plan: every option, every face. ----------------------
 *
 * The structs below carry their own size as their first member: a host sets
 * it to sizeof the struct as its header declares it, and a later library,
 * whose structs have grown at their ends, reads only what the host knows
 * and takes the defaults for the rest. A struct zeroed and given its size
 * is the plan of today's tool with no options. */

/* The library's version as the tool's --version and the packages give it,
 * "MAJOR.MINOR.PATCH.TWEAK" ("1.0.0.1"): a static string. */
CORVANE_EXPORT const char* CORVANE_CALL CorvaneVersion(void);

/* Which file a result is about. */
enum CorvaneFile {
  CORVANE_FILE_NONE = 0,   /* mixed: nothing to blame */
  CORVANE_FILE_FIRST = 1,
  CORVANE_FILE_SECOND = 2,
  CORVANE_FILE_OUTPUT = 3,
  CORVANE_FILE_DEVICE = 4, /* the audio output */
  CORVANE_FILE_LIST = 5    /* a batch's pairs themselves (two pairs write one OUTPUT) */
};

/* Why, as a stable code a host can branch on; the words say it to people. */
enum CorvaneReason {
  CORVANE_REASON_NONE = 0,
  CORVANE_REASON_MISSING = 1,          /* cannot be opened: no such file, no permission */
  CORVANE_REASON_NOT_WAVE = 2,         /* not a RIFF WAVE file */
  CORVANE_REASON_NOT_PCM = 3,          /* WAVE, but its encoding is not PCM */
  CORVANE_REASON_WIDTH_NOT_MIXED = 4,  /* PCM of a width or layout the mixer does not take */
  CORVANE_REASON_FORMATS_DIFFER = 5,   /* rate, channels or width differ from FIRST's */
  CORVANE_REASON_READ_ERROR = 6,
  CORVANE_REASON_WRITE_ERROR = 7,
  CORVANE_REASON_NO_DEVICE = 8,        /* no audio output, or none for this format */
  CORVANE_REASON_INTERRUPTED = 9,      /* stopped through the plan's stop flag */
  CORVANE_REASON_DEVICE_FAILED = 10,   /* the output went away or stalled while playing */
  CORVANE_REASON_DUPLICATE_OUTPUT = 11,
  CORVANE_REASON_BAD_NAME = 12,        /* empty, or cannot be passed to the file system */
  CORVANE_REASON_BAD_PLAN = 13         /* a plan's value out of range: CORVANE_USAGE */
};

/* How the words are put. */
enum CorvaneWords {
  CORVANE_WORDS_COMMANDS = 0, /* the tool's words, with the sox and ffmpeg commands that mend a file */
  CORVANE_WORDS_PLAIN = 1     /* the same sentences without commands, for a window or a handheld */
};

typedef struct CorvanePlan {
  size_t size;                /* sizeof(CorvanePlan) */
  int convert;                /* nonzero: a SECOND of another format is brought to FIRST's before the mix */
  int words;                  /* enum CorvaneWords */
  /* When the caller stores a nonzero value here (from a signal handler or
   * another thread), the job ends as soon as it can: a play stops at once,
   * a write in progress is finished or not begun, a batch starts no new
   * pair. Null: never. */
  const volatile int* stop;
} CorvanePlan;

typedef struct CorvaneOutcome {
  size_t size;                /* sizeof(CorvaneOutcome), set by the caller */
  int status;                 /* CORVANE_MIXED, CORVANE_UNMIXED or CORVANE_FAILED */
  int file;                   /* enum CorvaneFile: the first problem's file */
  int reason;                 /* enum CorvaneReason: the first problem's reason */
  size_t messageLength;       /* bytes of the whole message, without its NUL: call
                                 again with more than this to have it all */
} CorvaneOutcome;

/* Mixes SECOND into FIRST by `plan` (null: no options) and writes the mix
 * to `outputPath`, or plays it to its end when `outputPath` is null. Paths
 * are UTF-8 (on Linux any bytes). A regular FIRST is streamed in windows,
 * so memory stays flat. Returns the status; fills `outcome` when not null
 * and the message as CorvaneWriteReport does. */
CORVANE_EXPORT int CORVANE_CALL CorvaneMix(const char* firstPath, const char* secondPath,
                                           const char* outputPath, const CorvanePlan* plan,
                                           CorvaneOutcome* outcome, char* message, size_t messageSize);

/* A batch: many pairs, each SECOND read once, on worker threads. */
typedef struct CorvaneBatch CorvaneBatch;

typedef struct CorvaneBatchOptions {
  size_t size;                      /* sizeof(CorvaneBatchOptions) */
  unsigned jobs;                    /* pairs at once; 0: the CPUs this process may use */
  int update;                       /* nonzero: leave a pair whose OUTPUT is up to date */
  unsigned long long shardIndex;    /* from 0; takes the pairs whose place modulo shardCount is this */
  unsigned long long shardCount;    /* 0 or 1: every pair */
} CorvaneBatchOptions;

typedef struct CorvaneBatchCounts {
  size_t size;                      /* sizeof(CorvaneBatchCounts), set by the caller */
  unsigned long long written;
  unsigned long long unmixed;
  unsigned long long failed;
  unsigned long long upToDate;
} CorvaneBatchCounts;

/* Told of each finished pair, from the worker that ran it, with no lock of
 * the library's held: `index` is the pair's place in the order added (from
 * 0), `outcome` and `message` (NUL-terminated, empty when mixed) are valid
 * during the call only. An up-to-date pair has status CORVANE_MIXED and
 * reason CORVANE_REASON_NONE, with `upToDate` nonzero. May be called from
 * several threads at once. */
typedef void(CORVANE_CALL* CorvanePairDone)(void* context, size_t index, const CorvaneOutcome* outcome,
                                           int upToDate, const char* message);

/* A new batch with `plan` for every pair (copied; null: no options), or
 * null when out of memory. */
CORVANE_EXPORT CorvaneBatch* CORVANE_CALL CorvaneBatchNew(const CorvanePlan* plan);
/* Adds a pair (UTF-8 names, copied). CORVANE_FAILED when out of memory. */
CORVANE_EXPORT int CORVANE_CALL CorvaneBatchAdd(CorvaneBatch* batch, const char* firstPath,
                                                const char* secondPath, const char* outputPath);
/* Runs the pairs added. Everything they share is checked first: each
 * distinct SECOND must load and be mixable, and no two pairs may write one
 * OUTPUT; when not, nothing is written, CORVANE_FAILED is returned with
 * `outcome` and the message saying why. Otherwise the worst status of the
 * pairs (CORVANE_FAILED if any failed, else CORVANE_UNMIXED if any was,
 * else CORVANE_MIXED), with the counts. A batch stopped by the plan's stop
 * flag returns with the pairs done so far counted and `outcome->reason`
 * CORVANE_REASON_INTERRUPTED. A batch runs once. */
CORVANE_EXPORT int CORVANE_CALL CorvaneBatchRun(CorvaneBatch* batch, const CorvaneBatchOptions* options,
                                                CorvanePairDone done, void* context,
                                                CorvaneBatchCounts* counts, CorvaneOutcome* outcome,
                                                char* message, size_t messageSize);
CORVANE_EXPORT void CORVANE_CALL CorvaneBatchFree(CorvaneBatch* batch);

#ifdef __cplusplus
}
#endif

#endif
