/* A host process for watching what a write does from the outside (which
 * files it opens, what it connects to, which threads it starts): mixes
 * argv[1] and argv[2] into argv[3] through CorvaneWrite, then again into
 * argv[4] through CorvaneWriteReport. ASCII names only. */
#include <corvane.h>
#include <stdio.h>
#include <string.h>

static void Widen(const char* name, CorvanePathChar* wide, size_t size) {
  size_t i = 0;
  for (; name[i] != '\0' && i + 1 < size; ++i) wide[i] = (CorvanePathChar)(unsigned char)name[i];
  wide[i] = 0;
}

int main(int argc, char** argv) {
  if (argc != 5) return 2;
  CorvanePathChar first[4096], second[4096], output[4096];
  Widen(argv[1], first, 4096);
  Widen(argv[2], second, 4096);
  Widen(argv[3], output, 4096);
  if (CorvaneWrite(first, second, output) != 999) return 1;
  char message[1024];
  const int status = CorvaneWriteReport(argv[1], argv[2], argv[4], message, sizeof message);
  if (status != CORVANE_MIXED) printf("%d %s\n", status, message);
  return status;
}
