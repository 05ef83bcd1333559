// The module as a host program meets it: loaded at run time by its file
// name, its functions looked up by name.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace corvane::test {

class ModuleLibrary {
 public:
  explicit ModuleLibrary(const std::string& path);
  ~ModuleLibrary();
  ModuleLibrary(const ModuleLibrary&) = delete;
  ModuleLibrary& operator=(const ModuleLibrary&) = delete;

  bool loaded() const { return handle_ != nullptr; }
  // Why the load failed, as the system says it.
  const std::string& error() const { return error_; }

  // The exported function `name`, or null.
  template <typename F>
  F Function(const char* name) const {
    return reinterpret_cast<F>(Address(name));
  }

  // Every name the module exports, sorted; nothing when this machine has no
  // way to list them.
  std::optional<std::vector<std::string>> ExportedNames() const;

 private:
  void* Address(const char* name) const;

  std::string path_;
  void* handle_ = nullptr;
  std::string error_;
};

// Keeps what the module plays off this machine's own sound output.
void SilenceSoundOutput();

}  // namespace corvane::test
