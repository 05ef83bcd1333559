/*
 * Turns an argument's native path into folders on disk, and a failure into a message that shows
 * the argument's own text. Both entry points end in one helper, which reports through an error
 * code.
 */
#include "platform/make_folder.h"

#include <system_error>

namespace corvane::platform {
namespace {

#ifdef _WIN32
constexpr const char* kSeparators = "/\\";
#else
constexpr const char* kSeparators = "/";
#endif

std::optional<std::string> Make(const std::filesystem::path& folder, const std::string& text) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (!error) return std::nullopt;
  return "cannot make the folder " + text + ": " + error.message();
}

}  // namespace

std::optional<std::string> MakeFolder(const Argument& folder) {
  const auto path = folder.path ? FilePath(folder.path->c_str()) : std::nullopt;
  if (!path) return "cannot make the folder " + folder.text + ": the system cannot name it";
  return Make(*path, folder.text);
}

std::optional<std::string> MakeFolderOf(const Argument& output) {
  const auto path = output.path ? FilePath(output.path->c_str()) : std::nullopt;
  if (!path) return "cannot make the folder of " + output.text + ": the system cannot name it";
  const std::filesystem::path folder = path->parent_path();
  const std::size_t cut = output.text.find_last_of(kSeparators);
  // On Windows, C:out has the parent C: but no separator, so nothing is made.
  if (folder.empty() || cut == std::string::npos) return std::nullopt;
  // For /out the cut is 0 and the slash itself is shown; a/b/out shows a/b.
  return Make(folder, cut == 0 ? output.text.substr(0, 1) : output.text.substr(0, cut));
}

}  // namespace corvane::platform
