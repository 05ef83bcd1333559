/* A host for corvane.dll, as a Windows program in C would be: it loads the
 * module with LoadLibraryW, finds each function by name and by ordinal
 * (they must agree), calls it and prints what it returned.
 *   dll_host MODULE write FIRST SECOND OUTPUT                (CorvaneWrite)
 *   dll_host MODULE play FIRST SECOND                        (CorvanePlay)
 *   dll_host MODULE mix [--convert] FIRST SECOND OUTPUT      (CorvaneMix)
 *   dll_host MODULE batch [--convert] FIRST SECOND OUTPUT    (a batch of one pair) */
#include <stdio.h>
#include <stdlib.h>
#include <wchar.h>
#include <windows.h>

#include "corvane.h"

typedef int(CORVANE_CALL* WriteFunction)(const CorvanePathChar*, const CorvanePathChar*, const CorvanePathChar*);
typedef int(CORVANE_CALL* PlayFunction)(const CorvanePathChar*, const CorvanePathChar*);
typedef int(CORVANE_CALL* MixFunction)(const char*, const char*, const char*, const CorvanePlan*, CorvaneOutcome*,
                                       char*, size_t);
typedef CorvaneBatch*(CORVANE_CALL* BatchNewFunction)(const CorvanePlan*);
typedef int(CORVANE_CALL* BatchAddFunction)(CorvaneBatch*, const char*, const char*, const char*);
typedef int(CORVANE_CALL* BatchRunFunction)(CorvaneBatch*, const CorvaneBatchOptions*, CorvanePairDone, void*,
                                            CorvaneBatchCounts*, CorvaneOutcome*, char*, size_t);
typedef void(CORVANE_CALL* BatchFreeFunction)(CorvaneBatch*);

static void* Find(HMODULE module, const char* name, WORD ordinal) {
  void* byName = (void*)GetProcAddress(module, name);
  void* byOrdinal = (void*)GetProcAddress(module, MAKEINTRESOURCEA(ordinal));
  if (byName == NULL || byName != byOrdinal) {
    fprintf(stderr, "dll_host: %s is not exported at ordinal %u\n", name, (unsigned)ordinal);
    return NULL;
  }
  return byOrdinal;
}

/* The UTF-8 the plan's exports take; freed at exit. */
static char* Utf8(const wchar_t* text) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, NULL, 0, NULL, NULL);
  char* utf8 = malloc(size > 0 ? (size_t)size : 1);
  if (utf8 == NULL || WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8, size, NULL, NULL) <= 0) exit(1);
  return utf8;
}

/* CorvaneMix, or a batch of the one pair: the status, and the message if any. */
static int WithPlan(HMODULE module, int batch, int convert, wchar_t** files) {
  const CorvanePlan plan = {.size = sizeof plan, .convert = convert};
  CorvaneOutcome outcome = {.size = sizeof outcome};
  char message[1024];
  int status;
  if (!batch) {
    MixFunction mix = (MixFunction)Find(module, "CorvaneMix", 7);
    if (mix == NULL) return -1;
    status = mix(Utf8(files[0]), Utf8(files[1]), Utf8(files[2]), &plan, &outcome, message, sizeof message);
  } else {
    BatchNewFunction batchNew = (BatchNewFunction)Find(module, "CorvaneBatchNew", 8);
    BatchAddFunction batchAdd = (BatchAddFunction)Find(module, "CorvaneBatchAdd", 9);
    BatchRunFunction batchRun = (BatchRunFunction)Find(module, "CorvaneBatchRun", 10);
    BatchFreeFunction batchFree = (BatchFreeFunction)Find(module, "CorvaneBatchFree", 11);
    if (batchNew == NULL || batchAdd == NULL || batchRun == NULL || batchFree == NULL) return -1;
    CorvaneBatch* pairs = batchNew(&plan);
    if (pairs == NULL || batchAdd(pairs, Utf8(files[0]), Utf8(files[1]), Utf8(files[2])) != CORVANE_MIXED) return -1;
    CorvaneBatchCounts counts = {sizeof counts, 0, 0, 0, 0};
    status = batchRun(pairs, NULL, NULL, NULL, &counts, &outcome, message, sizeof message);
    batchFree(pairs);
  }
  printf("%d %s\n", status, message);
  return status;
}

int wmain(int argc, wchar_t** argv) {
  const int write = argc == 6 && wcscmp(argv[2], L"write") == 0;
  const int play = argc == 5 && wcscmp(argv[2], L"play") == 0;
  const int batch = argc >= 6 && wcscmp(argv[2], L"batch") == 0;
  const int mix = argc >= 6 && wcscmp(argv[2], L"mix") == 0;
  const int convert = argc == 7 && wcscmp(argv[3], L"--convert") == 0;
  if (!write && !play && !((mix || batch) && (argc == 6 || convert))) {
    fputs("usage: dll_host MODULE write FIRST SECOND OUTPUT | dll_host MODULE play FIRST SECOND\n"
          "       dll_host MODULE mix|batch [--convert] FIRST SECOND OUTPUT\n",
          stderr);
    return 2;
  }
  HMODULE module = LoadLibraryW(argv[1]);
  if (module == NULL) {
    fprintf(stderr, "dll_host: LoadLibraryW failed with error %lu\n", GetLastError());
    return 1;
  }
  if (mix || batch) {
    const int status = WithPlan(module, batch, convert, argv + (convert ? 4 : 3));
    return FreeLibrary(module) && status == CORVANE_MIXED ? 0 : 1;
  }
  void* writeAddress = Find(module, "CorvaneWrite", 1);
  void* playAddress = Find(module, "CorvanePlay", 2);
  if (writeAddress == NULL || playAddress == NULL) return 1;
  const int result = write ? ((WriteFunction)writeAddress)(argv[3], argv[4], argv[5])
                           : ((PlayFunction)playAddress)(argv[3], argv[4]);
  printf("%d\n", result);
  return FreeLibrary(module) && result == 999 ? 0 : 1;
}
