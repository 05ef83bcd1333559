// Where a written sound goes, as the shell and the file system present the
// path. A regular file is replaced atomically: the bytes go to a temporary
// beside it, which is renamed over it only once every byte made it, so a
// failed write never harms the old file. Symbolic links are followed, and
// the final target is replaced while the links stay; the replaced file keeps
// its permission bits (and, for root, its owner). Anything else that exists
// there (a FIFO, a device, a terminal) is written in place.
//
// A name of an open descriptor (/dev/stdout, /dev/fd/N, /proc/self/fd/N) is
// written into that descriptor from where it stands, as `>` and `>>` would,
// never renamed over. An existing file the user may not write is refused.
//
// The name is not looked up before the temporary is made: a lookup of a
// name that is not there waits on the folder's lock, which every other
// writer in that folder holds in turn. The temporary is committed under the
// new name only if nothing has it; what stands there is examined only then.
//
// The one exception to "never half-written": a writable file where the
// folder refuses a new file, or refuses the rename over it (a sticky folder
// and another user's file, a file mounted on its own, another file system).
// The file is then truncated and written in place, as any other tool would.
#pragma once

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <span>

#include "platform/file.h"

namespace corvane::platform {

// Asks for the process's standard output instead of a path.
struct StandardOutput {};

class OutputFile {
 public:
  // writable() is false, and error() says why, when the path cannot be written.
  explicit OutputFile(const PathChar* path);
  explicit OutputFile(StandardOutput);
  ~OutputFile();  // removes the temporary unless committed
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  bool writable() const { return descriptor_ >= 0 && error_ == 0; }
  // The errno of the first thing that failed, or 0.
  int error() const { return error_; }

  // Writes every byte of the pieces, in order, with as few system calls as
  // the system allows; false, with error() set, when any byte did not go.
  bool Write(std::span<const ConstBuffer> pieces);

  // Gives the file up after a failed write: error() then says why.
  void Abandon(int error);

  // Closes the file, then gives a temporary its target's name; false on any
  // error, with the temporary removed and the target untouched.
  bool Commit();

 private:
  void Open(const std::filesystem::path& path);
  bool OpenWhatStandsThere(int creationError);
  bool CommitOverWhatStandsThere();
  bool MoveTemporaryBeside(const std::filesystem::path& target);
  bool CopyTemporaryInto(std::ifstream& source, int descriptor);
  void DropTemporary();
  bool RemovedByAHandler() const;
  bool Fail(int error);

  std::filesystem::path path_;       // as the caller named it
  std::filesystem::path temporary_;  // empty when written in place
  std::atomic<std::filesystem::path::value_type*>* liveSlot_ = nullptr;  // where the temporary is listed
  int descriptor_ = -1;
  int error_ = 0;
  bool committed_ = false;
};

// How many temporaries RemoveLiveTemporaries knows of at once: a program
// writing more at a time than this must wait for a slot to keep that
// promise.
inline constexpr std::size_t kLiveTemporarySlots = 64;

// The descriptor that `path` names, following links (for /dev/stdout, 1);
// nothing when it names none.
std::optional<int> NamedDescriptor(const PathChar* path);

// Removes every temporary that is still being written, using only calls
// that are safe in a signal handler. For a program's signal and exit
// handlers; the library itself never calls it.
void RemoveLiveTemporaries() noexcept;

}  // namespace corvane::platform
