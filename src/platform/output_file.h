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
// What stands at the name is looked at first, and only a regular file, or
// a name that holds nothing, is staged: a temporary with no name where the
// file system makes one, so no one can open or swap it and it gets a new
// file's mode (the umask, or the folder's default ACL) from the kernel; a
// named one where not. Everything done to it is done through its
// descriptor. A new file is committed with no replace. A batch, writing
// many new files into one folder, may stage first and look only when the
// commit finds the name taken, or the mix does not fit where it was staged
// (Staging::CommitFirst): a lookup of a name that is not there waits on the
// folder's lock, which every other writer there holds in turn.
//
// The one exception to "never half-written": a writable file where the
// folder refuses a new file, or refuses the rename over it (a sticky folder
// and another user's file, a file mounted on its own, another file system).
// The file is then truncated and written in place, as any other tool
// would; never before the first byte of the mix comes, so a caller that
// reads its inputs whole first (CutsInPlace) reads them before it is cut.
// A FIFO or a device, too, is opened only as the first byte comes.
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

// When what stands at the name is looked at: see above.
enum class Staging { LookFirst, CommitFirst };

class OutputFile {
 public:
  // writable() is false, and error() says why, when the path cannot be written.
  explicit OutputFile(const PathChar* path, Staging staging = Staging::LookFirst);
  explicit OutputFile(StandardOutput);
  ~OutputFile();  // removes the temporary unless committed
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  bool writable() const { return (descriptor_ >= 0 || opening_ != Opening::Done) && error_ == 0; }
  // The errno of the first thing that failed, or 0.
  int error() const { return error_; }
  // True when the mix goes into an existing file where it stands, cut at the
  // first write: a caller whose inputs may be that file reads them first.
  bool CutsInPlace() const { return opening_ == Opening::Cut || inPlace_; }

  // Writes every byte of the pieces, in order, with as few system calls as
  // the system allows; false, with error() set, when any byte did not go.
  bool Write(std::span<const ConstBuffer> pieces);

  // Gives the file up after a failed write: error() then says why.
  void Abandon(int error);

  // Gives a temporary its target's name, then closes the file; false on any
  // error, with the temporary removed and the target untouched.
  bool Commit();

 private:
  void LookAndOpen(const std::filesystem::path& path);
  bool Stage(const std::filesystem::path& target, bool replacing);
  bool CommitNew();
  bool CommitOverWhatStandsThere();
  bool MoveBeside(const std::filesystem::path& target, bool replacing);
  bool NameTemporaryBeside(const std::filesystem::path& target);
  bool CopyInto(int destination);
  int OpenFileInPlace(const std::filesystem::path& target);
  int CloseDescriptor();  // its errno, or 0
  void EndWritingInPlace();
  void DropTemporary();
  bool RemovedByAHandler() const;
  bool Fail(int error);

  std::filesystem::path path_;       // as the caller named it
  std::filesystem::path target_;     // where its links lead: the file staged for
  std::filesystem::path temporary_;  // the temporary's name; empty while it has none
  std::atomic<std::filesystem::path::value_type*>* liveSlot_ = nullptr;  // where the temporary is listed
  int descriptor_ = -1;
  int error_ = 0;
  bool staged_ = false;           // descriptor_ is a temporary
  bool unlooked_ = false;         // staged with nothing looked at, and not yet written
  bool modeGiven_ = false;        // the temporary has the mode and owner of the file it replaces
  // What stands at target_ and is written in place is opened by the first
  // write, not before: a FIFO's reader, or a file that is also an input,
  // is not met before there is something for it.
  enum class Opening { Done, Open, Cut } opening_ = Opening::Done;
  bool committed_ = false;
  bool inPlace_ = false;  // a file cut and written where it stands
};

// How many temporaries RemoveLiveTemporaries knows of at once: a program
// writing more at a time than this must wait for a slot to keep that
// promise.
inline constexpr std::size_t kLiveTemporarySlots = 64;

// The descriptor that `path` names, following links (for /dev/stdout, 1);
// nothing when it names none.
std::optional<int> NamedDescriptor(const PathChar* path);

// While a file is written in place (the one exception above), ending the
// process would leave neither the old file nor the mix. A program's handler
// of an ending signal asks this first and, when it says true, returns: the
// signal is raised again as the last such write ends. Safe in a handler.
bool HoldSignalWhileWritingInPlace(int signal) noexcept;
// True while a file is written in place: an orderly ending waits for it.
bool WritingInPlace() noexcept;

// Removes every temporary that is still being written, using only calls
// that are safe in a signal handler. For a program's signal and exit
// handlers; the library itself never calls it.
void RemoveLiveTemporaries() noexcept;

}  // namespace corvane::platform
