/*
 * Saves a registry key's tree and puts it back: the constructor opens the key and ReadKey copies
 * its values and subkeys depth-first into saved_; the destructor deletes the live tree and, when
 * the key existed, WriteKey recreates it from the copy. Failures are reported as test failures,
 * not thrown.
 */
#include "tests/support/registry_key_guard.h"

#include <gtest/gtest.h>

#include <utility>

namespace vnf_test {

namespace {

// The values and subkeys below an open key, recursively.
bool ReadKey(HKEY key, RegistryKeyGuard::Key* out) {
  DWORD subkeys = 0;
  DWORD longestSubkey = 0;
  DWORD values = 0;
  DWORD longestName = 0;
  DWORD longestData = 0;
  // The counts and longest lengths size the buffers once per key; the extra element in each buffer
  // leaves room for a terminating NUL.
  if (RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, &subkeys, &longestSubkey, nullptr, &values, &longestName,
                       &longestData, nullptr, nullptr) != ERROR_SUCCESS)
    return false;
  for (DWORD i = 0; i < values; ++i) {
    std::string name(size_t(longestName) + 1, '\0');
    std::vector<BYTE> data(size_t(longestData) + 1);
    DWORD nameLength = DWORD(name.size());
    DWORD size = DWORD(data.size());
    DWORD type = REG_NONE;
    if (RegEnumValueA(key, i, &name[0], &nameLength, nullptr, &type, data.data(), &size) != ERROR_SUCCESS)
      return false;
    // The call sets nameLength and size to what it wrote, so the spare room is trimmed off.
    name.resize(nameLength);
    data.resize(size);
    out->values.push_back({std::move(name), type, std::move(data)});
  }
  for (DWORD i = 0; i < subkeys; ++i) {
    std::string name(size_t(longestSubkey) + 1, '\0');
    DWORD nameLength = DWORD(name.size());
    if (RegEnumKeyExA(key, i, &name[0], &nameLength, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
      return false;
    name.resize(nameLength);
    HKEY subkey = nullptr;
    if (RegOpenKeyExA(key, name.c_str(), 0, KEY_READ, &subkey) != ERROR_SUCCESS) return false;
    RegistryKeyGuard::Key saved;
    saved.name = name;
    // The subkey is closed before the result is checked, so a failed read below it leaves no
    // handle open.
    const bool read = ReadKey(subkey, &saved);
    RegCloseKey(subkey);
    if (!read) return false;
    out->subkeys.push_back(std::move(saved));
  }
  return true;
}

bool WriteKey(HKEY parent, const std::string& path, const RegistryKeyGuard::Key& saved) {
  HKEY key = nullptr;
  if (RegCreateKeyExA(parent, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key,
                      nullptr) != ERROR_SUCCESS)
    return false;
  bool written = true;
  // Values are written before subkeys, each in the order read; after the first failure the &&
  // skips every later write and the result stays false.
  for (const RegistryKeyGuard::Value& value : saved.values)
    written = written && RegSetValueExA(key, value.name.c_str(), 0, value.type, value.data.data(),
                                        DWORD(value.data.size())) == ERROR_SUCCESS;
  for (const RegistryKeyGuard::Key& subkey : saved.subkeys) written = written && WriteKey(key, subkey.name, subkey);
  RegCloseKey(key);
  return written;
}

}  // namespace

RegistryKeyGuard::RegistryKeyGuard(HKEY root, std::string path) : root_(root), path_(std::move(path)) {
  HKEY key = nullptr;
  existed_ = RegOpenKeyExA(root_, path_.c_str(), 0, KEY_READ, &key) == ERROR_SUCCESS;
  if (!existed_) return;
  if (!ReadKey(key, &saved_)) ADD_FAILURE() << "the registry key " << path_ << " cannot be read";
  RegCloseKey(key);
}

RegistryKeyGuard::~RegistryKeyGuard() {
  // Deleting first removes whatever the test added; a key that is already gone is not a failure,
  // which covers a key that never existed.
  const LSTATUS deleted = RegDeleteTreeA(root_, path_.c_str());
  if (deleted != ERROR_SUCCESS && deleted != ERROR_FILE_NOT_FOUND)
    ADD_FAILURE() << "the registry key " << path_ << " cannot be deleted: " << deleted;
  if (existed_ && !WriteKey(root_, path_, saved_)) ADD_FAILURE() << "the registry key " << path_ << " is not restored";
}

}  // namespace vnf_test
