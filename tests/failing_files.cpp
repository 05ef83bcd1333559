// File calls of the core that fail on request: see failing_calls.h. Each
// fails as the system would: an open that finds no descriptor, a read or a
// write that stops halfway (an I/O error, which the stream reports, or a
// full disk), a descriptor's read that fails outright, a seek or a status
// that cannot be had, a flush or a close that reports a late write error
// (the stream or descriptor is still released).
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>

#include "failing_calls.h"

namespace {
bool ShouldFail() { return corvane::test::ShouldFail(corvane::test::Resource::Files); }
}  // namespace

extern "C" {
std::FILE* __real_fopen(const char* path, const char* mode);
std::FILE* __real_fdopen(int descriptor, const char* mode);
int __real_open(const char* path, int flags, ...);
std::size_t __real_fread(void* target, std::size_t size, std::size_t count, std::FILE* file);
std::size_t __real_fwrite(const void* source, std::size_t size, std::size_t count, std::FILE* file);
int __real_fflush(std::FILE* file);
int __real_fclose(std::FILE* file);
int __real_fstat(int descriptor, struct stat* info);
off_t __real_ftello(std::FILE* file);
ssize_t __real_read(int descriptor, void* target, std::size_t count);
off_t __real_lseek(int descriptor, off_t offset, int whence);
ssize_t __real_writev(int descriptor, const iovec* vector, int count);
int __real_close(int descriptor);

std::FILE* __wrap_fopen(const char* path, const char* mode) {
  if (ShouldFail()) return errno = EMFILE, nullptr;
  return __real_fopen(path, mode);
}

std::FILE* __wrap_fdopen(int descriptor, const char* mode) {
  if (ShouldFail()) return errno = ENOMEM, nullptr;
  return __real_fdopen(descriptor, mode);
}

int __wrap_open(const char* path, int flags, ...) {
  mode_t mode = 0;
  // A file made with no name is given its mode as one made with a name is.
  if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
    va_list arguments;
    va_start(arguments, flags);
    mode = static_cast<mode_t>(va_arg(arguments, int));
    va_end(arguments);
  }
  if (ShouldFail()) return errno = EMFILE, -1;
  return __real_open(path, flags, mode);
}

std::size_t __wrap_fread(void* target, std::size_t size, std::size_t count, std::FILE* file) {
  if (!ShouldFail()) return __real_fread(target, size, count, file);
  const std::size_t got = __real_fread(target, size, count / 2, file);
  file->_flags |= _IO_ERR_SEEN;  // the stream's error indicator, as glibc sets it on a failed read
  errno = EIO;
  return got;
}

std::size_t __wrap_fwrite(const void* source, std::size_t size, std::size_t count, std::FILE* file) {
  if (!ShouldFail()) return __real_fwrite(source, size, count, file);
  const std::size_t put = __real_fwrite(source, size, count / 2, file);
  errno = ENOSPC;
  return put;
}

int __wrap_fflush(std::FILE* file) {
  if (ShouldFail()) return errno = ENOSPC, EOF;
  return __real_fflush(file);
}

int __wrap_fclose(std::FILE* file) {
  const int result = __real_fclose(file);
  if (ShouldFail()) return errno = EIO, EOF;
  return result;
}

int __wrap_fstat(int descriptor, struct stat* info) {
  if (ShouldFail()) return errno = EIO, -1;
  return __real_fstat(descriptor, info);
}

off_t __wrap_ftello(std::FILE* file) {
  if (ShouldFail()) return errno = EIO, -1;
  return __real_ftello(file);
}

ssize_t __wrap_read(int descriptor, void* target, std::size_t count) {
  if (ShouldFail()) return errno = EIO, -1;
  return __real_read(descriptor, target, count);
}

off_t __wrap_lseek(int descriptor, off_t offset, int whence) {
  if (ShouldFail()) return errno = EIO, -1;
  return __real_lseek(descriptor, offset, whence);
}

// A gather write that stops halfway through its first piece (all of it,
// when that is one byte): the caller must go on from there.
ssize_t __wrap_writev(int descriptor, const iovec* vector, int count) {
  if (!ShouldFail() || count == 0) return __real_writev(descriptor, vector, count);
  if (vector[0].iov_len < 2) return errno = ENOSPC, -1;
  const iovec half{vector[0].iov_base, vector[0].iov_len / 2};
  return __real_writev(descriptor, &half, 1);
}

int __wrap_close(int descriptor) {
  const int result = __real_close(descriptor);
  if (ShouldFail()) return errno = EIO, -1;
  return result;
}
}
