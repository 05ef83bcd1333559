// `CorvaneWrite FIRST SECOND OUTPUT` from a host, as write_vs_peers.sh races
// the module against the design's floor. Paths are taken as ASCII.
//
// Usage: module_write FIRST SECOND OUTPUT
#include <corvane.h>
#include <stdio.h>
#include <string.h>

static void Widen(const char* text, CorvanePathChar* wide, size_t room) {
  size_t i = 0;
  for (; text[i] != '\0' && i + 1 < room; ++i) wide[i] = (CorvanePathChar)(unsigned char)text[i];
  wide[i] = 0;
}

int main(int argc, char** argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: %s FIRST SECOND OUTPUT\n", argv[0]);
    return 2;
  }
  CorvanePathChar paths[3][4096];
  for (int i = 0; i < 3; ++i) Widen(argv[i + 1], paths[i], sizeof paths[i] / sizeof paths[i][0]);
  CorvaneWrite(paths[0], paths[1], paths[2]);
  return 0;
}
