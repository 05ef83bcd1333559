#include <windows.h>

#include <algorithm>

#include "module_library.h"
#include "test_files.h"

namespace corvane::test {

ModuleLibrary::ModuleLibrary(const std::string& path) : path_(path) {
  handle_ = LoadLibraryW(BuiltFile(path).c_str());
  if (handle_ == nullptr) error_ = "LoadLibraryW failed with error " + std::to_string(GetLastError());
}

ModuleLibrary::~ModuleLibrary() {
  if (handle_ != nullptr) FreeLibrary(static_cast<HMODULE>(handle_));
}

void* ModuleLibrary::Address(const char* name) const {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
}

// Read from the export directory of the loaded image, as the loader does.
std::optional<std::vector<std::string>> ModuleLibrary::ExportedNames() const {
  if (handle_ == nullptr) return std::nullopt;
  const auto* base = static_cast<const BYTE*>(handle_);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& entry = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
  std::vector<std::string> names;
  if (entry.Size == 0) return names;
  const auto* directory = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + entry.VirtualAddress);
  const auto* nameAddresses = reinterpret_cast<const DWORD*>(base + directory->AddressOfNames);
  for (DWORD i = 0; i < directory->NumberOfNames; ++i) {
    names.emplace_back(reinterpret_cast<const char*>(base + nameAddresses[i]));
  }
  // An export without a name would be one more entry point.
  for (DWORD i = directory->NumberOfNames; i < directory->NumberOfFunctions; ++i) names.emplace_back();
  std::sort(names.begin(), names.end());
  return names;
}

// The suites run in a Wine prefix without an audio driver (see wine-run).
void SilenceSoundOutput() {}

}  // namespace corvane::test
