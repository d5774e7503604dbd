/*
 * Writes a registry subtree as text by a depth-first walk: RegistryTreeText opens the starting
 * key, and Dump writes the key's line, one line per value formatted by ValueText, then recurses
 * into each subkey under a backslash-joined path.
 */
#include "tests/support/registry_dump.h"

#include <cstdio>
#include <vector>

namespace {

std::string ValueText(DWORD type, const std::vector<BYTE>& data) {
  if (type == REG_SZ) {
    std::string text(data.begin(), data.end());
    // One trailing NUL is dropped, so the stored terminator does not show inside the quotes.
    if (!text.empty() && text.back() == 0) text.pop_back();
    return "s '" + text + "'";
  }
  // Read low byte first: data 07 00 00 00 gives "d 7". A DWORD of another size falls through to
  // hex.
  if (type == REG_DWORD && data.size() == 4)
    return "d " + std::to_string(DWORD(data[0]) | DWORD(data[1]) << 8 | DWORD(data[2]) << 16 | DWORD(data[3]) << 24);
  std::string hex;
  for (BYTE b : data) {
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02x", b);
    hex += pair;
  }
  return type == REG_BINARY ? "b " + hex : "type " + std::to_string(type) + " " + hex;
}

void Dump(HKEY key, const std::string& path, std::string* out) {
  *out += path + "\n";
  for (DWORD i = 0;; ++i) {
    char name[16384];
    DWORD nameLength = sizeof name;
    DWORD type = 0;
    DWORD size = 0;
    // The first call, without a data buffer, only reports the value's size; nameLength is reset
    // before the second because each call overwrites it with the name's length.
    if (RegEnumValueA(key, i, name, &nameLength, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) break;
    std::vector<BYTE> data(size);
    nameLength = sizeof name;
    RegEnumValueA(key, i, name, &nameLength, nullptr, &type, data.data(), &size);
    data.resize(size);
    *out += path + " " + (name[0] == 0 ? std::string("@") : std::string(name)) + " = " + ValueText(type, data) + "\n";
  }
  for (DWORD i = 0;; ++i) {
    char name[256];
    DWORD nameLength = sizeof name;
    if (RegEnumKeyExA(key, i, name, &nameLength, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    HKEY sub = nullptr;
    // A subkey that cannot be opened is left out of the text together with its tree.
    if (RegOpenKeyExA(key, name, 0, KEY_READ, &sub) != ERROR_SUCCESS) continue;
    Dump(sub, path + "\\" + name, out);
    RegCloseKey(sub);
  }
}

}  // namespace

std::string RegistryTreeText(HKEY root, const std::string& path) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return std::string();
  std::string out;
  Dump(key, path, &out);
  RegCloseKey(key);
  return out;
}
