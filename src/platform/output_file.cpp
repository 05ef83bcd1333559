#include "platform/output_file.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <fstream>
#include <new>
#include <random>
#include <string>
#include <system_error>

namespace corvane::platform {
namespace fs = std::filesystem;
namespace {

// As many links as the kernel itself follows before it says ELOOP.
constexpr int kMaxLinks = 40;

// Every temporary being written, for the signal and exit handlers: a fixed
// table of atomic pointers, which a handler can walk without a lock. A name
// is listed before the file is made and taken off only once it is gone.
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

void Discharge(LiveSlot* slot) {
  if (slot != nullptr) delete[] slot->exchange(nullptr);
}

// Unique within the process by the counter, and across processes by the
// random part; creation still refuses a name that exists.
std::string TemporarySuffix() {
  static std::atomic<unsigned> counter{0};
  thread_local std::mt19937 random{std::random_device{}()};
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

// A new temporary beside `target`, listed in `slot` before it exists; its
// descriptor, or -1 with errno set and nothing listed.
int CreateTemporary(const fs::path& target, fs::path& name, LiveSlot*& slot) {
  bool cut = false;
  for (int attempt = 0; attempt < 8; ++attempt) {
    fs::path temporary = TemporaryBeside(target, cut);
    slot = Enlist(temporary);
    const int descriptor = CreateNewFile(temporary);
    const int error = errno;
    if (descriptor >= 0) {
      name = std::move(temporary);  // named only once it is ours: it is removed from then on
      return descriptor;
    }
    Discharge(slot);
    slot = nullptr;
    errno = error;
    if (error == ENAMETOOLONG && !cut) {
      cut = true;
    } else if (error != EEXIST) {
      break;  // only a name taken or too long is worth another try
    }
  }
  return -1;
}

// Why a rename over the target may fail for the folder's or the mount's
// sake alone: a sticky folder and another user's file, a file mounted on
// its own (a container's volume of one file), another file system.
bool RenameRefusedForTheFoldersSake(int error, const fs::path& target) {
  if (error == EBUSY || error == EXDEV) return true;
  if (error != EPERM && error != EACCES) return false;
  // Only a sticky folder refuses this way; elsewhere (a file in use on
  // Windows) the refusal is the file's own, and it is kept.
  std::error_code ignored;
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  return (fs::status(folder, ignored).permissions() & fs::perms::sticky_bit) != fs::perms::none;
}

// What the chain of links starting at `path` finally names, which may not
// exist yet; empty, with `error` set, when the chain is too long or broken.
// A link that leads to a name of an open descriptor stops there: the
// descriptor is the output, not the file behind it.
fs::path FinalTarget(fs::path path, std::error_code& error, std::optional<int>& descriptor) {
  for (int links = 0; links <= kMaxLinks; ++links) {
    descriptor = DescriptorNamedBy(path);
    if (descriptor) return path;
    const fs::file_status status = fs::symlink_status(path, error);
    if (status.type() == fs::file_type::not_found) error.clear();
    if (error) return {};
    if (status.type() != fs::file_type::symlink) return path;
    const fs::path next = fs::read_symlink(path, error);
    if (error) return {};
    path = next.is_absolute() ? next : path.parent_path() / next;
  }
  error = std::make_error_code(std::errc::too_many_symbolic_link_levels);
  return {};
}

// What stands at an output's path, with its links followed.
struct Standing {
  enum Kind { Refused, Descriptor, Special, File, Nothing } kind;
  int error = 0;                    // for Refused
  int descriptor = -1;              // for Descriptor
  fs::path target;                  // for File and Nothing
};

Standing Refused(int error) { return {Standing::Refused, error, -1, {}}; }

Standing WhatStandsAt(const fs::path& path) {
  std::error_code linkError;
  std::optional<int> descriptor;
  const fs::path target = FinalTarget(path, linkError, descriptor);
  // /dev/stdout, /dev/fd/N: written from where the descriptor stands, as
  // `>` and `>>` left it, so what the shell wrote around it stays.
  if (descriptor) return {Standing::Descriptor, 0, *descriptor, {}};
  std::error_code error;
  const fs::file_status status = fs::status(path, error);
  if (error && status.type() != fs::file_type::not_found) return Refused(error.value());
  if (status.type() == fs::file_type::directory) return Refused(EISDIR);
  // A FIFO, a device or a terminal: only a regular file is worth replacing.
  if (fs::exists(status) && status.type() != fs::file_type::regular) return {Standing::Special, 0, -1, {}};
  if (linkError) return Refused(linkError.value());
  if (!target.has_filename()) return Refused(EISDIR);  // a name ending in a slash names a folder
  if (!fs::exists(status)) return {Standing::Nothing, 0, -1, target};
  // A file the user may not write is not replaced behind its back, even
  // where the folder would allow it: `>` and cp refuse it too.
  if (const int denied = WriteAccessError(target); denied != 0) return Refused(denied);
  return {Standing::File, 0, -1, target};
}

}  // namespace

OutputFile::OutputFile(const PathChar* path) {
  try {
    const auto name = FilePath(path);
    if (!name || name->empty()) {
      Fail(ENOENT);
      return;
    }
    Open(*name);
  } catch (const std::bad_alloc&) {
    Fail(ENOMEM);  // nothing was made: a temporary is listed before it is created
  }
}

OutputFile::OutputFile(StandardOutput) {
  descriptor_ = DuplicateStandardOutput();
  if (descriptor_ < 0) Fail(errno);
}

std::optional<int> NamedDescriptor(const PathChar* path) {
  const auto name = FilePath(path);
  if (!name || name->empty()) return std::nullopt;
  std::error_code error;
  std::optional<int> descriptor;
  FinalTarget(*name, error, descriptor);
  return descriptor;
}

void OutputFile::Open(const fs::path& path) {
  path_ = path;
  if (!path.has_filename()) {
    Fail(EISDIR);  // a name ending in a slash names a folder
    return;
  }
  if (const std::optional<int> descriptor = DescriptorNamedBy(path)) {
    descriptor_ = DuplicateDescriptor(*descriptor);
    if (descriptor_ < 0) Fail(errno);
    return;
  }
  descriptor_ = CreateTemporary(path, temporary_, liveSlot_);
  if (descriptor_ < 0) OpenWhatStandsThere(errno);
}

// Without a temporary, what stands at the path may still take the mix:
// a descriptor, a device, or a file in a folder that refuses new files.
bool OutputFile::OpenWhatStandsThere(int creationError) {
  const Standing standing = WhatStandsAt(path_);
  switch (standing.kind) {
    case Standing::Refused:
      return Fail(standing.error);
    case Standing::Descriptor:
      descriptor_ = DuplicateDescriptor(standing.descriptor);
      break;
    case Standing::Special:
      descriptor_ = OpenInPlace(path_, false);
      break;
    case Standing::File:
      // The folder refuses a new file; the file itself may still take the mix.
      if (creationError != EACCES && creationError != EPERM) return Fail(creationError);
      descriptor_ = OpenInPlace(standing.target, true);
      break;
    case Standing::Nothing:
      return Fail(creationError);
  }
  return descriptor_ >= 0 || Fail(errno);
}

OutputFile::~OutputFile() {
  if (descriptor_ >= 0) CloseFile(descriptor_);
  if (!committed_) DropTemporary();
  Discharge(liveSlot_);
}

bool OutputFile::Write(std::span<const ConstBuffer> pieces) {
  if (!writable()) return false;
  const int error = WriteAll(descriptor_, pieces);
  return error == 0 || Fail(error);
}

void OutputFile::Abandon(int error) { Fail(error); }

bool OutputFile::Commit() {
  if (descriptor_ < 0 || error_ != 0) return false;
  const int closeError = CloseFile(descriptor_);
  descriptor_ = -1;
  if (closeError != 0) return Fail(closeError);
  if (!temporary_.empty()) {
    if (RemovedByAHandler()) return Fail(EINTR);
    // The common case, a new name, costs one call and no lookup.
    if (RenameNoReplace(temporary_, path_) != 0) {
      try {
        if (!CommitOverWhatStandsThere()) return false;
      } catch (const std::bad_alloc&) {
        return Fail(ENOMEM);  // the temporary goes with the destructor; the target is as it was
      }
    }
  }
  committed_ = true;
  return true;
}

// The name is taken (or the system cannot tell): the rules of what may be
// replaced, and how, decide it now.
bool OutputFile::CommitOverWhatStandsThere() {
  const Standing standing = WhatStandsAt(path_);
  switch (standing.kind) {
    case Standing::Refused:
      return Fail(standing.error);
    case Standing::Descriptor: {
      std::ifstream source(temporary_, std::ios::binary);  // before the output is touched
      return CopyTemporaryInto(source, DuplicateDescriptor(standing.descriptor));
    }
    case Standing::Special: {
      std::ifstream source(temporary_, std::ios::binary);
      return CopyTemporaryInto(source, OpenInPlace(path_, false));
    }
    case Standing::File:
    case Standing::Nothing:
      break;
  }
  const fs::path& target = standing.target;
  if (standing.kind == Standing::File) CopyOwnerAndMode(temporary_, target);
  std::error_code error;
  fs::rename(temporary_, target, error);
  if (error.value() == EXDEV && target.parent_path() != path_.parent_path()) {
    // A link into another file system: the temporary belongs beside its target.
    if (!MoveTemporaryBeside(target)) return false;
    if (standing.kind == Standing::File) CopyOwnerAndMode(temporary_, target);
    fs::rename(temporary_, target, error);
  }
  if (error && standing.kind == Standing::File && RenameRefusedForTheFoldersSake(error.value(), target) &&
      WriteAccessError(target) == 0) {
    // The file itself takes the mix, as it would from `>`.
    std::ifstream source(temporary_, std::ios::binary);  // before the file is cut
    return CopyTemporaryInto(source, OpenInPlace(target, true));
  }
  return !error || Fail(error.value());
}

// A second temporary beside `target` takes the first one's bytes and place.
bool OutputFile::MoveTemporaryBeside(const fs::path& target) {
  fs::path moved;
  LiveSlot* slot = nullptr;
  const int descriptor = CreateTemporary(target, moved, slot);
  if (descriptor < 0) return Fail(errno);
  std::ifstream source(temporary_, std::ios::binary);
  const bool copied = CopyTemporaryInto(source, descriptor);
  DropTemporary();
  Discharge(liveSlot_);
  temporary_ = std::move(moved);
  liveSlot_ = slot;
  return copied && (!RemovedByAHandler() || Fail(EINTR));
}

// Copies the complete temporary, open in `source`, into `descriptor` (-1
// when it could not be opened, with errno set), closes it, and removes the
// temporary once copied.
bool OutputFile::CopyTemporaryInto(std::ifstream& source, int descriptor) {
  if (descriptor < 0) return Fail(errno);
  std::array<char, 1 << 16> buffer;
  int error = source ? 0 : EIO;
  while (error == 0 && source) {
    source.read(buffer.data(), buffer.size());
    const ConstBuffer piece{buffer.data(), static_cast<std::size_t>(source.gcount())};
    error = WriteAll(descriptor, {&piece, 1});
  }
  if (error == 0 && !source.eof()) error = EIO;
  const int closeError = CloseFile(descriptor);
  if (error != 0 || closeError != 0) return Fail(error != 0 ? error : closeError);
  DropTemporary();
  return true;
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

void RemoveLiveTemporaries() noexcept {
  // Each name is taken off its slot, which tells a writer still at work
  // (the handler may run on a thread of its own) not to rename it.
  for (auto& slot : liveTemporaries) {
    if (const NameChar* name = slot.exchange(nullptr)) RemoveFileNow(name);
  }
}

}  // namespace corvane::platform
