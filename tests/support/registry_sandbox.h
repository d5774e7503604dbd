// Points the registry at a fresh file of the test's own for the sandbox's
// lifetime, so that tests run in one process do not see each other's keys.
#pragma once

#include <string>
#include <vector>

#include "platform/registry.h"

class RegistrySandbox {
 public:
  RegistrySandbox();
  ~RegistrySandbox();
  RegistrySandbox(const RegistrySandbox&) = delete;
  RegistrySandbox& operator=(const RegistrySandbox&) = delete;

  const std::string& path() const { return path_; }
  // The file's text; "" when it does not exist.
  std::string ReadFile() const;
  // Replaces the file as a saving process would: a new file renamed over it.
  void ReplaceFile(const std::string& text) const;
  bool FileExists() const;

 private:
  std::string path_;
  std::string previous_;
  bool hadPrevious_ = false;
};

// A stored value: its type and bytes.
struct StoredValue {
  bool exists;
  DWORD type;
  std::vector<BYTE> data;
};

// Creates the key as needed; ERROR_SUCCESS or the failing call's code.
LONG StoreValue(HKEY root, const char* keyPath, const char* name, DWORD type, const std::vector<BYTE>& data);
StoredValue LoadValue(HKEY root, const char* keyPath, const char* name);
bool KeyExists(HKEY root, const char* keyPath);
// The bytes of a literal, its own zeros included, without the implied terminator.
template <size_t N>
std::vector<BYTE> LiteralBytes(const char (&text)[N]) {
  return std::vector<BYTE>(text, text + N - 1);
}
