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
std::array<std::atomic<NameChar*>, kLiveTemporarySlots> liveTemporaries;

std::atomic<NameChar*>* Enlist(const fs::path& name) {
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

void Discharge(std::atomic<NameChar*>* slot) {
  if (slot != nullptr) delete[] slot->exchange(nullptr);
}

// Unique within the process by the counter, and across processes by the
// random part; creation still refuses a name that exists.
std::string TemporarySuffix() {
  static std::atomic<unsigned> counter{0};
  thread_local std::mt19937 random{std::random_device{}()};
  return ".tmp-" + std::to_string(random()) + "-" + std::to_string(counter++);
}

// A fresh name beside `target`, cut so that it fits wherever the target's
// own name fits: any name the shell's `>` can create works.
fs::path TemporaryBeside(const fs::path& target) {
  const std::string suffix = TemporarySuffix();
  fs::path::string_type name = target.filename().native();
  const std::size_t longest = LongestName(target.parent_path());
  if (name.size() + suffix.size() > longest) name.resize(longest > suffix.size() ? longest - suffix.size() : 1);
  name.append(suffix.begin(), suffix.end());
  return target.parent_path() / name;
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
  file_ = OpenStandardOutput();
  if (file_ == nullptr) Fail(errno);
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
  std::error_code linkError;
  std::optional<int> descriptor;
  const fs::path target = FinalTarget(path, linkError, descriptor);
  if (descriptor) {
    // /dev/stdout, /dev/fd/N: written from where the descriptor stands, as
    // `>` and `>>` left it, so what the shell wrote around it stays.
    file_ = OpenDescriptor(*descriptor);
    if (file_ == nullptr) Fail(errno);
    return;
  }
  std::error_code error;
  const fs::file_status status = fs::status(path, error);
  if (error && status.type() != fs::file_type::not_found) {
    Fail(error.value());
    return;
  }
  if (status.type() == fs::file_type::directory) {
    Fail(EISDIR);
    return;
  }
  if (fs::exists(status) && status.type() != fs::file_type::regular) {
    // A FIFO, a device or a terminal: only a regular file is worth replacing.
    file_ = OpenInPlace(path, false);
    if (file_ == nullptr) Fail(errno);
    return;
  }

  if (linkError) {
    Fail(linkError.value());
    return;
  }
  target_ = target;
  if (!target_.has_filename()) {
    Fail(EISDIR);  // a name ending in a slash names a folder
    return;
  }
  const bool replacing = fs::exists(status);
  // A file the user may not write is not replaced behind its back, even
  // where the folder would allow it: `>` and cp refuse it too.
  if (replacing) {
    if (const int denied = WriteAccessError(target_); denied != 0) {
      Fail(denied);
      return;
    }
  }
  int creationError = 0;
  for (int attempt = 0; attempt < 8 && file_ == nullptr; ++attempt) {
    fs::path temporary = TemporaryBeside(target_);
    liveSlot_ = Enlist(temporary);
    file_ = CreateNewFile(temporary);
    creationError = errno;
    if (file_ != nullptr) {
      temporary_ = std::move(temporary);  // named only once it is ours: the destructor removes it
    } else {
      Discharge(liveSlot_);
      liveSlot_ = nullptr;
      if (creationError != EEXIST) break;  // only a name taken is worth another try
    }
  }
  if (file_ != nullptr) {
    if (replacing) CopyOwnerAndMode(file_, target_);
    return;
  }
  if (replacing && (creationError == EACCES || creationError == EPERM)) {
    // The folder refuses a new file; the file itself may still take the mix.
    file_ = OpenInPlace(target_, true);
    if (file_ != nullptr) return;
    creationError = errno;
  }
  Fail(creationError);
}

OutputFile::~OutputFile() {
  if (file_ != nullptr) std::fclose(file_);
  if (!committed_ && !temporary_.empty()) {
    std::error_code ignored;
    fs::remove(temporary_, ignored);
  }
  Discharge(liveSlot_);
}

void OutputFile::Abandon(int error) { Fail(error); }

bool OutputFile::Commit() {
  if (file_ == nullptr) return false;
  errno = 0;
  const bool written = std::fflush(file_) == 0 && std::ferror(file_) == 0;
  if (!written) Fail(errno);
  errno = 0;
  const bool closed = std::fclose(file_) == 0;
  file_ = nullptr;
  if (!closed) Fail(errno);
  if (!written || !closed) return false;
  if (!temporary_.empty()) {
    if (liveSlot_ != nullptr && liveSlot_->load() == nullptr) return Fail(EINTR);  // removed by a handler
    std::error_code error;
    fs::rename(temporary_, target_, error);
    if (error && RenameRefusedForTheFoldersSake(error.value(), target_) && fs::is_regular_file(target_) &&
        WriteAccessError(target_) == 0) {
      // The file itself takes the mix, as it would from `>`.
      return CopyTemporaryIntoTarget();
    }
    if (error) return Fail(error.value());
  }
  committed_ = true;
  return true;
}

// The other road of the one exception: the target cut and written in place,
// from the complete temporary, which then goes.
bool OutputFile::CopyTemporaryIntoTarget() {
  std::ifstream source(temporary_, std::ios::binary);
  std::FILE* target = source ? OpenInPlace(target_, true) : nullptr;
  if (target == nullptr) return Fail(source ? errno : EIO);
  std::array<char, 1 << 16> buffer;
  bool copied = true;
  while (copied && source) {
    source.read(buffer.data(), buffer.size());
    const auto count = static_cast<std::size_t>(source.gcount());
    copied = std::fwrite(buffer.data(), 1, count, target) == count;
  }
  copied = copied && source.eof();
  errno = 0;
  copied = std::fflush(target) == 0 && copied;
  const int error = errno;
  copied = std::fclose(target) == 0 && copied;
  if (!copied) return Fail(error != 0 ? error : errno);
  std::error_code ignored;
  fs::remove(temporary_, ignored);
  committed_ = true;
  return true;
}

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
