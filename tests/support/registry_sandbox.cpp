/*
 * Points VNFACET_REGISTRY at a file named by process id and a per-process counter for the
 * sandbox's lifetime. On destruction it restores or unsets the variable and deletes the file with
 * its ".lock" and ".damaged" companions. ReadFile, ReplaceFile and FileExists work on that path
 * directly. StoreValue, LoadValue and KeyExists go through the registry calls, which reach the
 * same file only while a sandbox is alive.
 */
#include "tests/support/registry_sandbox.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {
// Counts sandboxes within one process, so two sandboxes made in turn under the same pid still get
// different files.
int g_sandboxes = 0;
}

RegistrySandbox::RegistrySandbox() {
  const char* tmp = std::getenv("TMPDIR");
  path_ = std::string(tmp != nullptr ? tmp : "/tmp") + "/vnfacet-sandbox-" + std::to_string(getpid()) + "-" +
          std::to_string(g_sandboxes++) + ".txt";
  // Removes a file left by an earlier process with the same pid, so every sandbox starts empty.
  std::remove(path_.c_str());
  const char* previous = std::getenv("VNFACET_REGISTRY");
  // Records whether the variable was set at all, so the destructor can unset it rather than set it
  // to "".
  hadPrevious_ = previous != nullptr;
  if (hadPrevious_) previous_ = previous;
  setenv("VNFACET_REGISTRY", path_.c_str(), 1);
}

RegistrySandbox::~RegistrySandbox() {
  for (const char* suffix : {"", ".lock", ".damaged"}) std::remove((path_ + suffix).c_str());
  if (hadPrevious_)
    setenv("VNFACET_REGISTRY", previous_.c_str(), 1);
  else
    unsetenv("VNFACET_REGISTRY");
}

std::string RegistrySandbox::ReadFile() const {
  std::ifstream in(path_, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void RegistrySandbox::ReplaceFile(const std::string& text) const {
  std::string temp = path_ + ".new";
  {
    // The stream closes at the end of this block, so every byte is in the ".new" file before
    // rename replaces the old file in one step.
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << text;
  }
  std::rename(temp.c_str(), path_.c_str());
}

bool RegistrySandbox::FileExists() const {
  struct stat st;
  return stat(path_.c_str(), &st) == 0;
}

LONG StoreValue(HKEY root, const char* keyPath, const char* name, DWORD type, const std::vector<BYTE>& data) {
  HKEY key = nullptr;
  LONG rc = RegCreateKeyExA(root, keyPath, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key,
                            nullptr);
  if (rc != ERROR_SUCCESS) return rc;
  rc = RegSetValueExA(key, name, 0, type, data.data(), DWORD(data.size()));
  RegCloseKey(key);
  return rc;
}

StoredValue LoadValue(HKEY root, const char* keyPath, const char* name) {
  StoredValue value{false, 0, {}};
  HKEY key = nullptr;
  if (RegOpenKeyExA(root, keyPath, 0, KEY_READ, &key) != ERROR_SUCCESS) return value;
  DWORD size = 0;
  // The first query, with a null buffer, only yields the size; the second reads into a buffer of
  // that size. exists stays false when the key or value is missing or when the second read fails.
  if (RegQueryValueExA(key, name, nullptr, &value.type, nullptr, &size) == ERROR_SUCCESS) {
    value.data.resize(size);
    value.exists = RegQueryValueExA(key, name, nullptr, &value.type, value.data.data(), &size) == ERROR_SUCCESS;
  }
  RegCloseKey(key);
  return value;
}

bool KeyExists(HKEY root, const char* keyPath) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(root, keyPath, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}
