// The floor under `corvane write`: what any writer must do that reads both
// files whole and replaces its output atomically. Both files are read into
// heap blocks of their size, and the first is written back through a new
// temporary beside OUTPUT that is then renamed over it. Nothing is mixed.
// `cat` is no floor: it streams through one small buffer and never pays for
// faulting in fresh heap pages. The blocks are page-aligned: the kernel
// copies into some offsets more slowly (16 bytes in, where malloc puts a
// large block, costs half as much again), and a floor takes the fastest.
//
// Usage: whole_file_floor FIRST SECOND OUTPUT
#define _ISOC11_SOURCE
#define _POSIX_C_SOURCE 200809L
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

// The file's bytes in one heap block, or null.
static unsigned char* ReadWhole(const char* path, size_t* size) {
  FILE* file = fopen(path, "rb");
  if (file == NULL) return NULL;
  struct stat info;
  unsigned char* block = NULL;
  const size_t page = (size_t)sysconf(_SC_PAGESIZE);
  if (fstat(fileno(file), &info) == 0 &&
      (block = aligned_alloc(page, ((size_t)info.st_size / page + 1) * page)) != NULL) {
    *size = (size_t)info.st_size;
    if (fread(block, 1, *size, file) != *size) {
      free(block);
      block = NULL;
    }
  }
  fclose(file);
  return block;
}

static int WriteReplacing(const char* output, const unsigned char* bytes, size_t size) {
  char temporary[4096];
  if (snprintf(temporary, sizeof temporary, "%s.tmp-%ld", output, (long)getpid()) >= (int)sizeof temporary)
    return 0;
  const int descriptor = open(temporary, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (descriptor < 0) return 0;
  FILE* file = fdopen(descriptor, "wb");
  if (file == NULL) {
    close(descriptor);
    unlink(temporary);
    return 0;
  }
  const int written = fwrite(bytes, 1, size, file) == size && fflush(file) == 0;
  if (fclose(file) != 0 || !written || rename(temporary, output) != 0) {
    unlink(temporary);
    return 0;
  }
  return 1;
}

int main(int argc, char** argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: %s FIRST SECOND OUTPUT\n", argv[0]);
    return 2;
  }
  size_t firstSize = 0;
  size_t secondSize = 0;
  unsigned char* first = ReadWhole(argv[1], &firstSize);
  unsigned char* second = ReadWhole(argv[2], &secondSize);
  if (first == NULL || second == NULL) {
    perror("cannot read the inputs");
    return 1;
  }
  if (!WriteReplacing(argv[3], first, firstSize)) {
    perror(argv[3]);
    return 1;
  }
  free(first);
  free(second);
  return 0;
}
