/* A host for corvane.dll, as a Windows program in C would be: it loads the
 * module with LoadLibraryW, finds each function by name and by ordinal
 * (they must agree), calls it and prints what it returned.
 *   dll_host MODULE write FIRST SECOND OUTPUT
 *   dll_host MODULE play FIRST SECOND */
#include <stdio.h>
#include <wchar.h>
#include <windows.h>

#include "corvane.h"

typedef int(CORVANE_CALL* WriteFunction)(const CorvanePathChar*, const CorvanePathChar*, const CorvanePathChar*);
typedef int(CORVANE_CALL* PlayFunction)(const CorvanePathChar*, const CorvanePathChar*);

static void* Find(HMODULE module, const char* name, WORD ordinal) {
  void* byName = (void*)GetProcAddress(module, name);
  void* byOrdinal = (void*)GetProcAddress(module, MAKEINTRESOURCEA(ordinal));
  if (byName == NULL || byName != byOrdinal) {
    fprintf(stderr, "dll_host: %s is not exported at ordinal %u\n", name, (unsigned)ordinal);
    return NULL;
  }
  return byOrdinal;
}

int wmain(int argc, wchar_t** argv) {
  const int write = argc == 6 && wcscmp(argv[2], L"write") == 0;
  const int play = argc == 5 && wcscmp(argv[2], L"play") == 0;
  if (!write && !play) {
    fputs("usage: dll_host MODULE write FIRST SECOND OUTPUT | dll_host MODULE play FIRST SECOND\n", stderr);
    return 2;
  }
  HMODULE module = LoadLibraryW(argv[1]);
  if (module == NULL) {
    fprintf(stderr, "dll_host: LoadLibraryW failed with error %lu\n", GetLastError());
    return 1;
  }
  void* writeAddress = Find(module, "CorvaneWrite", 1);
  void* playAddress = Find(module, "CorvanePlay", 2);
  if (writeAddress == NULL || playAddress == NULL) return 1;
  const int result = write ? ((WriteFunction)writeAddress)(argv[3], argv[4], argv[5])
                           : ((PlayFunction)playAddress)(argv[3], argv[4]);
  printf("%d\n", result);
  return FreeLibrary(module) && result == 999 ? 0 : 1;
}
