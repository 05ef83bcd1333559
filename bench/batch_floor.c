// The floor under `corvane batch`: what any program must do that mixes a
// list of pairs on N threads with the same safety. Each thread takes the
// next pair, reads both files whole with open and read, adds the second's
// 16-bit samples into the first's (clamped), and writes the first through a
// new temporary beside OUTPUT that is then renamed over it. Headers are
// taken as canonical (44 bytes): a floor checks nothing it need not.
//
// Usage: batch_floor JOBS LIST   (LIST: FIRST<TAB>SECOND<TAB>OUTPUT lines)
#define _GNU_SOURCE
#include <fcntl.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

enum { kHeader = 44 };

struct Pair {
  char* first;
  char* second;
  char* output;
};

static struct Pair* pairs;
static size_t pairCount;
static atomic_size_t nextPair;
static atomic_int failures;

// The file's bytes in one heap block, or null.
static unsigned char* ReadWhole(const char* path, size_t* size) {
  const int descriptor = open(path, O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) return NULL;
  struct stat info;
  unsigned char* block = NULL;
  if (fstat(descriptor, &info) == 0 && (block = malloc((size_t)info.st_size + 1)) != NULL) {
    *size = 0;
    for (ssize_t got; *size < (size_t)info.st_size; *size += (size_t)got) {
      got = read(descriptor, block + *size, (size_t)info.st_size - *size);
      if (got <= 0) break;
    }
    if (*size != (size_t)info.st_size) {
      free(block);
      block = NULL;
    }
  }
  close(descriptor);
  return block;
}

static void Mix(unsigned char* first, size_t firstSize, const unsigned char* second, size_t secondSize) {
  if (firstSize < kHeader || secondSize < kHeader) return;
  const size_t samples = ((firstSize < secondSize ? firstSize : secondSize) - kHeader) / 2;
  int16_t* into = (int16_t*)(first + kHeader);
  const int16_t* from = (const int16_t*)(second + kHeader);
  for (size_t i = 0; i < samples; ++i) {
    const int sum = into[i] + from[i];
    into[i] = (int16_t)(sum > 32767 ? 32767 : sum < -32768 ? -32768 : sum);
  }
}

static int WriteReplacing(const char* output, const unsigned char* bytes, size_t size, unsigned serial) {
  char temporary[4096];
  if (snprintf(temporary, sizeof temporary, "%s.tmp-%ld-%u", output, (long)getpid(), serial) >= (int)sizeof temporary)
    return 0;
  const int descriptor = open(temporary, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (descriptor < 0) return 0;
  size_t done = 0;
  for (ssize_t put; done < size; done += (size_t)put) {
    put = write(descriptor, bytes + done, size - done);
    if (put <= 0) break;
  }
  if (close(descriptor) != 0 || done != size || rename(temporary, output) != 0) {
    unlink(temporary);
    return 0;
  }
  return 1;
}

static void* Work(void* unused) {
  (void)unused;
  for (size_t index; (index = atomic_fetch_add(&nextPair, 1)) < pairCount;) {
    const struct Pair* pair = &pairs[index];
    size_t firstSize = 0, secondSize = 0;
    unsigned char* first = ReadWhole(pair->first, &firstSize);
    unsigned char* second = ReadWhole(pair->second, &secondSize);
    if (first != NULL && second != NULL) Mix(first, firstSize, second, secondSize);
    if (first == NULL || second == NULL || !WriteReplacing(pair->output, first, firstSize, (unsigned)index)) {
      atomic_fetch_add(&failures, 1);
    }
    free(first);
    free(second);
  }
  return NULL;
}

// Every line of the list, split at its tabs, in memory.
static int ReadList(const char* path) {
  size_t size = 0;
  char* text = (char*)ReadWhole(path, &size);
  if (text == NULL) return 0;
  text[size] = 0;
  size_t capacity = 1024;
  pairs = malloc(capacity * sizeof *pairs);
  for (char* line = text; pairs != NULL && *line != 0;) {
    char* end = strchr(line, '\n');
    if (end != NULL) *end = 0;
    char* second = strchr(line, '\t');
    char* output = second ? strchr(second + 1, '\t') : NULL;
    if (output == NULL) return 0;
    *second++ = 0;
    *output++ = 0;
    if (pairCount == capacity) pairs = realloc(pairs, (capacity *= 2) * sizeof *pairs);
    if (pairs == NULL) return 0;
    pairs[pairCount++] = (struct Pair){line, second, output};
    if (end == NULL) break;
    line = end + 1;
  }
  return pairs != NULL;
}

int main(int argc, char** argv) {
  if (argc != 3 || atoi(argv[1]) < 1) {
    fprintf(stderr, "usage: %s JOBS LIST\n", argv[0]);
    return 2;
  }
  if (!ReadList(argv[2])) {
    fprintf(stderr, "%s: cannot read the list %s\n", argv[0], argv[2]);
    return 1;
  }
  const int jobs = atoi(argv[1]);
  pthread_t* threads = calloc((size_t)jobs, sizeof *threads);
  if (threads == NULL) return 1;
  for (int i = 0; i < jobs; ++i) {
    if (pthread_create(&threads[i], NULL, Work, NULL) != 0) return 1;
  }
  for (int i = 0; i < jobs; ++i) pthread_join(threads[i], NULL);
  if (failures > 0) fprintf(stderr, "%s: %d pairs failed\n", argv[0], (int)failures);
  return failures > 0;
}
