/*
 * Opens the library with dlopen, looks names up through that handle, and lists exports by running
 * nm on the file, so listing does not need a successful load.
 */
#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "module_library.h"
#include "test_files.h"

namespace corvane::test {

ModuleLibrary::ModuleLibrary(const std::string& path) : path_(path) {
  // RTLD_NOW resolves all function references here, so a missing one fails the load and not a
  // later call.
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) error_ = dlerror();
}

ModuleLibrary::~ModuleLibrary() {
  if (handle_ != nullptr) dlclose(handle_);
}

void* ModuleLibrary::Address(const char* name) const { return dlsym(handle_, name); }

std::optional<std::vector<std::string>> ModuleLibrary::ExportedNames() const {
  if (!HaveTool("nm")) return std::nullopt;
  std::FILE* list = popen(("nm -D --defined-only '" + path_ + "'").c_str(), "r");
  if (list == nullptr) return std::nullopt;
  std::vector<std::string> names;
  // Each width in the fscanf format is one less than its array, leaving room for the terminating
  // NUL.
  char address[64], type[8], name[256];
  while (std::fscanf(list, "%63s %7s %255s", address, type, name) == 3) names.push_back(name);
  // Only nm's exit status tells a failed run from a library without exports.
  if (pclose(list) != 0) return std::nullopt;
  std::sort(names.begin(), names.end());
  return names;
}

void SilenceSoundOutput() {
  static TempDir configDir;
  setenv("ALSA_CONFIG_PATH", configDir.Write("empty.conf", "").c_str(), 1);
}

}  // namespace corvane::test
