/*
 * Builds the product's registry key paths and reads REG_DWORD settings, storing the default on
 * request. JReadDebugDword calls JReadUserDword, which checks the length and builds the path below
 * the user's debug key. JReadDwordSetting then opens or creates that key and passes it to
 * JQueryDwordValue, which reads the value or stores the default. Once the key is open, it is
 * closed whether the query returns or throws.
 */
#include "services/obrant/jregistry_settings.h"

#include <cstring>
#include <string>

#include "platform/byte_codec.h"
#include "services/obrant/out_of_memory_guard.h"

namespace {

const char kUserSoftware[] = "Software\\Vexmoor Group";
const char kMachineSoftware[] = "SOFTWARE\\Vexmoor Group";
const char kProduct[] = "Varnel";
const char kVersion[] = "Version 11";
const char kDebug[] = "DEBUG";
// The class text that JReadDwordSetting gives the keys it creates.
char kDwordClass[] = "REG_DWORD";
// The path buffer of JReadUserDword.
const size_t kDebugPathSize = 1024;

std::string Joined(const std::string& a, const char* b) { return a + "\\" + b; }

void StoreDword(HKEY key, const char* name, DWORD value) {
  BYTE bytes[4];
  ByteWriter(bytes, sizeof(bytes)).PutU32(value);
  ThrowOnShortage(RegSetValueExA(key, name, 0, REG_DWORD, bytes, sizeof(bytes)));
}

}  // namespace

// Each path is built once, on first use.
const char* JGetUserProductKey() {
  static const std::string path = Joined(kUserSoftware, kProduct);
  return path.c_str();
}

const char* JGetUserVersionKey() {
  // Built from the product key, so the first call also initialises the product key's static.
  static const std::string path = Joined(JGetUserProductKey(), kVersion);
  return path.c_str();
}

const char* JGetDebugKey() {
  static const std::string path = Joined(JGetUserVersionKey(), kDebug);
  return path.c_str();
}

const char* JGetMachineProductKey() {
  static const std::string path = Joined(kMachineSoftware, kProduct);
  return path.c_str();
}

const char* JGetMachineVersionKey() {
  static const std::string path = Joined(JGetMachineProductKey(), kVersion);
  return path.c_str();
}

char* JBuildDebugKeyPath(char* out, const char* subkey) {
  std::string path = JGetDebugKey();
  if (subkey != nullptr && *subkey != 0) path = Joined(path, subkey);
  std::memcpy(out, path.c_str(), path.size() + 1);
  return out;
}

int JQueryDwordValue(HKEY key, const char* name, DWORD defaultValue, DWORD* out, BOOL create, BOOL write) {
  BYTE bytes[4] = {0, 0, 0, 0};
  DWORD type = 0;
  DWORD size = sizeof(bytes);
  // A shortage is no missing value: no default is taken or stored for it.
  LONG rc = ThrowOnShortage(RegQueryValueExA(key, name, nullptr, &type, bytes, &size));
  // A value of another type counts as missing: the default is handed out and, when create is set,
  // stored over it.
  if (rc == ERROR_SUCCESS && type == REG_DWORD) {
    if (write) {
      StoreDword(key, name, defaultValue);
      *out = defaultValue;
    } else {
      ByteReader(bytes, sizeof(bytes)).ReadU32(out);
    }
    return 0;
  }
  *out = defaultValue;
  if (create) {
    StoreDword(key, name, defaultValue);
    return 0;
  }
  // Returns 1 only when nothing was stored, because the value was missing or mistyped and create
  // was off.
  return 1;
}

int JReadDwordSetting(const char* name, DWORD defaultValue, const char* keyPath, DWORD* out, BOOL create,
                      BOOL write, HKEY root) {
  HKEY key = nullptr;
  LONG rc;
  if (create)
    rc = RegCreateKeyExA(root, keyPath, 0, kDwordClass, 0, KEY_READ | KEY_WRITE, nullptr, &key, nullptr);
  else
    rc = RegOpenKeyExA(root, keyPath, 0, write ? KEY_READ | KEY_WRITE : KEY_READ, &key);
  // When the key cannot be opened or created, the default is handed out without touching the
  // registry.
  if (ThrowOnShortage(rc) != ERROR_SUCCESS) {
    *out = defaultValue;
    return 1;
  }
  int result;
  // The query can throw on a shortage, so the key is closed before the exception goes on.
  try {
    result = JQueryDwordValue(key, name, defaultValue, out, create, write);
  } catch (...) {
    RegCloseKey(key);
    throw;
  }
  RegCloseKey(key);
  return result;
}

int JReadUserDword(const char* name, DWORD defaultValue, DWORD* out, const char* subkey, BOOL create, BOOL write) {
  // A subkey too long for the path buffer names no key that can be opened.
  size_t subkeyLength = subkey != nullptr ? std::strlen(subkey) : 0;
  // The check leaves room for the debug key, the backslash, the subkey and the terminator; for
  // example, a 20-character debug key with a 1000-character subkey needs 1022 bytes, which fits in
  // 1024.
  if (std::strlen(JGetDebugKey()) + 1 + subkeyLength + 1 > kDebugPathSize) {
    *out = defaultValue;
    return 1;
  }
  char path[kDebugPathSize];
  JBuildDebugKeyPath(path, subkey);
  return JReadDwordSetting(name, defaultValue, path, out, create, write, HKEY_CURRENT_USER);
}

DWORD JReadDebugDword(const char* name, DWORD defaultValue, const char* subkey, BOOL create, BOOL write) {
  DWORD value = defaultValue;
  // The return code is dropped because JReadUserDword sets the value on every path that returns.
  JReadUserDword(name, defaultValue, &value, subkey, create, write);
  return value;
}
