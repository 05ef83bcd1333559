#include "platform/output_file.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <new>
#include <random>
#include <string>
#include <system_error>
#include <utility>

namespace corvane::platform {
namespace fs = std::filesystem;
namespace {

// As many links as the kernel itself follows before it says ELOOP.
constexpr int kMaxLinks = 40;

// Every named temporary being written, for the signal and exit handlers: a
// fixed table of atomic pointers, which a handler can walk without a lock.
// A name is listed before the file has it and taken off only once it is
// gone. A temporary with no name needs none: the kernel drops it with us.
using NameChar = fs::path::value_type;
using LiveSlot = std::atomic<NameChar*>;
std::array<LiveSlot, kLiveTemporarySlots> liveTemporaries;

LiveSlot* Enlist(const fs::path& name) {
  const auto& text = name.native();
  auto* copy = new NameChar[text.size() + 1];
  text.copy(copy, text.size());
  copy[text.size()] = 0;
  for (auto& slot : liveTemporaries) {
    NameChar* empty = nullptr;
    if (slot.compare_exchange_strong(empty, copy)) return &slot;
  }
  delete[] copy;  // a full table only costs the cleanup on a signal
  return nullptr;
}

// Files being written in place, and the ending signal that waits for them.
std::atomic<int> writesInPlace{0};
std::atomic<int> heldSignal{0};
static_assert(std::atomic<int>::is_always_lock_free);

void Discharge(LiveSlot* slot) {
  if (slot != nullptr) delete[] slot->exchange(nullptr);
}

// Unique within the process by the counter, and across processes by the
// random part; creation still refuses a name that exists.
std::string TemporarySuffix() {
  static std::atomic<unsigned> counter{0};
  thread_local std::mt19937 random{static_cast<std::mt19937::result_type>(RandomNumber())};
  return ".tmp-" + std::to_string(random()) + "-" + std::to_string(counter++);
}

// A fresh name beside `target`. Cut, once the folder has refused the whole
// (asking its limit costs a call a file), so that it fits wherever the
// target's own name fits: any name the shell's `>` can create works.
fs::path TemporaryBeside(const fs::path& target, bool cut) {
  const std::string suffix = TemporarySuffix();
  fs::path::string_type name = target.filename().native();
  if (cut) {
    const std::size_t longest = LongestName(target.parent_path());
    if (name.size() + suffix.size() > longest) name.resize(longest > suffix.size() ? longest - suffix.size() : 1);
  }
  name.append(suffix.begin(), suffix.end());
  return target.parent_path() / name;
}

// Makes a fresh name beside `target` by `make` (a creation, or a link of
// an unnamed file: 0 or the errno), listed in `slot` before it exists; 0,
// with `name` set, or the errno, with nothing listed.
template <typename Make>
int MakeNameBeside(const fs::path& target, fs::path& name, LiveSlot*& slot, const Make& make) {
  bool cut = false;
  int error = 0;
  for (int attempt = 0; attempt < 8; ++attempt) {
    fs::path temporary = TemporaryBeside(target, cut);
    slot = Enlist(temporary);
    error = make(temporary);
    if (error == 0) {
      name = std::move(temporary);  // named only once it is ours: it is removed from then on
      return 0;
    }
    Discharge(slot);
    slot = nullptr;
    if (error == ENAMETOOLONG && !cut) {
      cut = true;
    } else if (error != EEXIST) {
      break;  // only a name taken or too long is worth another try
    }
  }
  return error;
}

fs::path FolderOf(const fs::path& path) { return path.has_parent_path() ? path.parent_path() : fs::path("."); }

// Why a rename over the target may fail for the folder's or the mount's
// sake alone: a sticky folder and another user's file, a file mounted on
// its own (a container's volume of one file), another file system.
bool RenameRefusedForTheFoldersSake(int error, const fs::path& target) {
  if (error == EBUSY || error == EXDEV) return true;
  if (error != EPERM && error != EACCES) return false;
  // Only a sticky folder refuses this way; elsewhere (a file in use on
  // Windows) the refusal is the file's own, and it is kept.
  std::error_code ignored;
  return (fs::status(FolderOf(target), ignored).permissions() & fs::perms::sticky_bit) != fs::perms::none;
}

bool FolderRefusesNewFiles(int error) { return error == EACCES || error == EPERM; }

// What stands at an output's path, with its links followed.
struct Standing {
  enum Kind { Refused, Descriptor, Special, File, Nothing } kind;
  int error = 0;       // for Refused
  int descriptor = -1; // for Descriptor
  fs::path target;     // the name the links lead to, for Special, File and Nothing
};

Standing Refused(int error) { return {Standing::Refused, error, -1, {}}; }

// Follows the links from `path` (as many as the kernel would) with one
// lookup a step; a new name costs one. A link that leads to a name of an
// open descriptor stops there: the descriptor is the output, not the file
// behind it.
Standing WhatStandsAt(fs::path path) {
  for (int links = 0; links <= kMaxLinks; ++links) {
    // /dev/stdout, /dev/fd/N: written from where the descriptor stands, as
    // `>` and `>>` left it, so what the shell wrote around it stays.
    if (const std::optional<int> descriptor = DescriptorNamedBy(path)) {
      return {Standing::Descriptor, 0, *descriptor, {}};
    }
    if (!path.has_filename()) return Refused(EISDIR);  // a name ending in a slash names a folder
    std::error_code error;
    const fs::file_status status = fs::symlink_status(path, error);
    switch (status.type()) {
      case fs::file_type::not_found:
        return {Standing::Nothing, 0, -1, path};
      case fs::file_type::none:
        return Refused(error.value());
      case fs::file_type::directory:
        return Refused(EISDIR);
      case fs::file_type::symlink: {
        const fs::path next = fs::read_symlink(path, error);
        if (error) return Refused(error.value());
        path = next.is_absolute() ? next : path.parent_path() / next;
        continue;
      }
      case fs::file_type::regular:
        // A file the user may not write is not replaced behind its back,
        // even where the folder would allow it: `>` and cp refuse it too.
        if (const int denied = WriteAccessError(path); denied != 0) return Refused(denied);
        return {Standing::File, 0, -1, path};
      default:
        // A FIFO, a device or a terminal: only a regular file is worth replacing.
        return {Standing::Special, 0, -1, path};
    }
  }
  return Refused(ELOOP);
}

// Copies all of the file `from` into `to`: 0, or the errno.
int CopyContents(int from, int to) {
  if (!Rewind(from)) return errno;
  std::array<char, 1 << 16> buffer;
  for (;;) {
    const std::ptrdiff_t got = ReadSome(from, buffer.data(), buffer.size());
    if (got < 0) return errno;
    if (got == 0) return 0;
    const ConstBuffer piece{buffer.data(), static_cast<std::size_t>(got)};
    if (const int error = WriteAll(to, {&piece, 1}); error != 0) return error;
  }
}

}  // namespace

OutputFile::OutputFile(const PathChar* path, Staging staging) {
  try {
    const auto name = FilePath(path);
    if (!name || name->empty()) {
      Fail(ENOENT);
      return;
    }
    path_ = *name;
    if (staging == Staging::CommitFirst && path_.has_filename() && !DescriptorNamedBy(path_)) {
      // Nothing is looked up: an unnamed file cannot be taken by another,
      // and its commit refuses a name that holds anything.
      descriptor_ = CreateUnnamedFile(FolderOf(path_));
      if (descriptor_ >= 0) {
        staged_ = true;
        unlooked_ = true;
        target_ = path_;
        return;
      }
    }
    LookAndOpen(path_);
  } catch (const std::bad_alloc&) {
    Fail(ENOMEM);  // nothing was named: a temporary is listed before it has a name
  }
}

OutputFile::OutputFile(StandardOutput) {
  descriptor_ = DuplicateStandardOutput();
  if (descriptor_ < 0) Fail(errno);
}

std::optional<int> NamedDescriptor(const PathChar* path) {
  const auto name = FilePath(path);
  if (!name || name->empty()) return std::nullopt;
  const Standing standing = WhatStandsAt(*name);
  if (standing.kind != Standing::Descriptor) return std::nullopt;
  return standing.descriptor;
}

void OutputFile::LookAndOpen(const fs::path& path) {
  const Standing standing = WhatStandsAt(path);
  switch (standing.kind) {
    case Standing::Refused:
      Fail(standing.error);
      return;
    case Standing::Descriptor:
      descriptor_ = DuplicateDescriptor(standing.descriptor);
      break;
    case Standing::Special:
      target_ = standing.target;
      opening_ = Opening::Open;
      return;
    case Standing::Nothing:
      if (!Stage(standing.target, false)) Fail(errno);
      return;
    case Standing::File:
      if (Stage(standing.target, true)) return;
      // The folder refuses a new file; the file itself may still take the
      // mix, once it comes.
      if (!FolderRefusesNewFiles(errno)) {
        Fail(errno);
        return;
      }
      target_ = standing.target;
      opening_ = Opening::Cut;
      return;
  }
  if (descriptor_ < 0) Fail(errno);
}

// A temporary beside `target`; one that is to replace it takes its owner
// and mode before it takes a byte. False, with errno set, when the folder
// takes none.
bool OutputFile::Stage(const fs::path& target, bool replacing) {
  target_ = target;
  descriptor_ = CreateUnnamedFile(FolderOf(target));
  if (descriptor_ < 0 && errno == ENOSYS) {
    // A named one is its owner's alone until it has the replaced file's mode.
    const int error = MakeNameBeside(target, temporary_, liveSlot_, [&](const fs::path& name) {
      descriptor_ = CreateNewFile(name, replacing);
      return descriptor_ >= 0 ? 0 : errno;
    });
    errno = error;
  }
  if (descriptor_ < 0) return false;
  staged_ = true;
  if (replacing) {
    CopyOwnerAndMode(descriptor_, target);
    modeGiven_ = true;
  }
  return true;
}

OutputFile::~OutputFile() {
  if (descriptor_ >= 0) CloseFile(descriptor_);
  EndWritingInPlace();
  if (!committed_) DropTemporary();
  Discharge(liveSlot_);
}

bool OutputFile::Write(std::span<const ConstBuffer> pieces) {
  if (!writable()) return false;
  if (opening_ != Opening::Done) {
    descriptor_ = opening_ == Opening::Cut ? OpenFileInPlace(target_) : OpenInPlace(target_, false);
    opening_ = Opening::Done;
    if (descriptor_ < 0) return Fail(errno);
  }
  const int error = WriteAll(descriptor_, pieces);
  const bool unlooked = std::exchange(unlooked_, false);
  if (error == 0) return true;
  if (unlooked && !pieces.empty()) {
    // Staged before a look, the mix did not fit: where the name is a FIFO,
    // a device or a descriptor's, it goes there instead, as it would have.
    try {
      const Standing standing = WhatStandsAt(path_);
      if (standing.kind == Standing::Descriptor || standing.kind == Standing::Special) {
        CloseFile(descriptor_);
        descriptor_ = -1;
        staged_ = false;
        LookAndOpen(path_);
        return Write(pieces);
      }
    } catch (const std::bad_alloc&) {
      // No memory to look: the write's own error is told.
    }
  }
  return Fail(error);
}

void OutputFile::Abandon(int error) { Fail(error); }

bool OutputFile::Commit() {
  if (!Write({})) return false;  // what stands there is opened even for no bytes
  if (!staged_) {
    const int closeError = CloseDescriptor();
    return closeError == 0 ? (committed_ = true) : Fail(closeError);
  }
  if (RemovedByAHandler()) return Fail(EINTR);
  try {
    // A new name, the common case, costs one call and no lookup.
    if (!modeGiven_ && CommitNew()) return true;
    if (committed_ || error_ != 0) return false;
    if (!CommitOverWhatStandsThere()) return false;
  } catch (const std::bad_alloc&) {
    return Fail(ENOMEM);  // the temporary goes with the destructor; the target is as it was
  }
  committed_ = true;
  CloseDescriptor();  // its writes were flushed, and their errors told, before the commit
  return true;
}

// The temporary takes target_ only if nothing has it: true once it has,
// false with nothing done when something does (or the system cannot tell).
bool OutputFile::CommitNew() {
  const int error = temporary_.empty() ? LinkUnnamedFile(descriptor_, target_) : RenameNoReplace(temporary_, target_);
  if (error != 0) {
    // Taken, or a system that cannot promise to keep what is there: the
    // rules decide. Anything else is the write's own failure.
    if (error != EEXIST && (temporary_.empty() || (error != ENOSYS && error != EINVAL))) Fail(error);
    return false;
  }
  committed_ = true;
  if (!temporary_.empty()) {
    temporary_.clear();
    Discharge(liveSlot_);
    liveSlot_ = nullptr;
  }
  const int closeError = CloseDescriptor();
  if (closeError == 0) return true;
  RemoveFileNow(target_.c_str());  // it was new: nothing it replaced is lost
  return Fail(closeError);
}

int OutputFile::CloseDescriptor() {
  const int error = CloseFile(descriptor_);
  descriptor_ = -1;
  EndWritingInPlace();
  return error;
}

// The name is taken (or the system cannot tell): the rules of what may be
// replaced, and how, decide it now.
bool OutputFile::CommitOverWhatStandsThere() {
  const Standing standing = WhatStandsAt(path_);
  switch (standing.kind) {
    case Standing::Refused:
      return Fail(standing.error);
    case Standing::Descriptor:
      return CopyInto(DuplicateDescriptor(standing.descriptor));
    case Standing::Special:
      return CopyInto(OpenInPlace(standing.target, false));
    case Standing::File:
    case Standing::Nothing:
      break;
  }
  const fs::path& target = standing.target;
  const bool replacing = standing.kind == Standing::File;
  // A link into another folder: the temporary belongs beside its target,
  // where the rename can take it.
  if (FolderOf(target) != FolderOf(target_) && !MoveBeside(target, replacing)) {
    if (error_ != 0) return false;
    if (!replacing || !FolderRefusesNewFiles(errno)) return Fail(errno);
    return CopyInto(OpenFileInPlace(target));  // the target's folder takes no new file; the target may
  }
  if (replacing && !modeGiven_) {
    CopyOwnerAndMode(descriptor_, target);
    modeGiven_ = true;
  }
  // What a late write error would tell, told before the temporary takes a name.
  if (const int error = FlushWrites(descriptor_); error != 0) return Fail(error);
  if (!replacing && temporary_.empty()) {
    const int error = LinkUnnamedFile(descriptor_, target);
    return error == 0 || Fail(error);
  }
  if (temporary_.empty() && !NameTemporaryBeside(target)) return false;
  std::error_code error;
  if (replacing) {
    fs::rename(temporary_, target, error);
  } else if (const int refused = RenameNoReplace(temporary_, target); refused == ENOSYS || refused == EINVAL) {
    fs::rename(temporary_, target, error);  // the system cannot promise more
  } else {
    error.assign(refused, std::generic_category());
  }
  if (error && replacing && RenameRefusedForTheFoldersSake(error.value(), target) && WriteAccessError(target) == 0) {
    // The file itself takes the mix, as it would from `>`.
    return CopyInto(OpenFileInPlace(target));
  }
  if (error) return Fail(error.value());
  temporary_.clear();
  Discharge(liveSlot_);
  liveSlot_ = nullptr;
  return true;
}

// The unnamed temporary gets a fresh name beside `target`, for the rename
// that replaces it.
bool OutputFile::NameTemporaryBeside(const fs::path& target) {
  const int error = MakeNameBeside(target, temporary_, liveSlot_,
                                   [&](const fs::path& name) { return LinkUnnamedFile(descriptor_, name); });
  return error == 0 || Fail(error);
}

// A second temporary beside `target` takes the first one's bytes and place.
// False with errno set, and nothing changed, when that folder takes none.
bool OutputFile::MoveBeside(const fs::path& target, bool replacing) {
  const int from = descriptor_;
  fs::path oldTarget = std::move(target_);
  fs::path oldName = std::move(temporary_);
  LiveSlot* oldSlot = liveSlot_;
  temporary_.clear();
  liveSlot_ = nullptr;
  if (!Stage(target, replacing)) {
    const int error = errno;
    descriptor_ = from;
    target_ = std::move(oldTarget);
    temporary_ = std::move(oldName);
    liveSlot_ = oldSlot;
    errno = error;
    return false;
  }
  if (const int error = CopyContents(from, descriptor_); error != 0) Fail(error);
  CloseFile(from);
  if (!oldName.empty()) RemoveFileNow(oldName.c_str());
  Discharge(oldSlot);
  return error_ == 0 && (!RemovedByAHandler() || Fail(EINTR));
}

// Copies the complete temporary into `destination` (-1 when it could not
// be opened, with errno set), closes it, and removes the temporary once
// copied.
bool OutputFile::CopyInto(int destination) {
  if (destination < 0) {
    const int error = errno;
    EndWritingInPlace();
    return Fail(error);
  }
  const int error = CopyContents(descriptor_, destination);
  const int closeError = CloseFile(destination);
  EndWritingInPlace();
  if (error != 0 || closeError != 0) return Fail(error != 0 ? error : closeError);
  DropTemporary();
  return true;
}

// Cuts `target` to write it where it stands; an ending signal waits from
// here until the file is whole and closed.
int OutputFile::OpenFileInPlace(const fs::path& target) {
  if (!inPlace_) {
    writesInPlace.fetch_add(1);
    inPlace_ = true;
  }
  return OpenInPlace(target, true);
}

void OutputFile::EndWritingInPlace() {
  if (!inPlace_) return;
  inPlace_ = false;
  if (writesInPlace.fetch_sub(1) == 1) {
    if (const int signal = heldSignal.exchange(0)) std::raise(signal);
  }
}

void OutputFile::DropTemporary() {
  if (temporary_.empty()) return;
  std::error_code ignored;
  fs::remove(temporary_, ignored);
  temporary_.clear();
}

bool OutputFile::RemovedByAHandler() const { return liveSlot_ != nullptr && liveSlot_->load() == nullptr; }

bool OutputFile::Fail(int error) {
  if (error_ == 0) error_ = error != 0 ? error : EIO;
  return false;
}

bool HoldSignalWhileWritingInPlace(int signal) noexcept {
  // Kept before the count is read: a write that ends meanwhile sees it.
  heldSignal.store(signal);
  if (writesInPlace.load() > 0) return true;
  heldSignal.store(0);
  return false;
}

bool WritingInPlace() noexcept { return writesInPlace.load() > 0; }

void RemoveLiveTemporaries() noexcept {
  // Each name is taken off its slot, which tells a writer still at work
  // (the handler may run on a thread of its own) not to rename it.
  for (auto& slot : liveTemporaries) {
    if (const NameChar* name = slot.exchange(nullptr)) RemoveFileNow(name);
  }
}

}  // namespace corvane::platform
