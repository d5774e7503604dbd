#include "platform/registry/registry_tree.h"

#include <algorithm>

namespace vnreg {

namespace {

unsigned char FoldByte(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return static_cast<unsigned char>(c + 32);
  // Code page 1252: the Latin-1 capitals, and S, OE, Z with caron or
  // ligature and Y with diaeresis at their own places.
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<unsigned char>(c + 32);
  switch (c) {
    case 0x8A: return 0x9A;
    case 0x8C: return 0x9C;
    case 0x8E: return 0x9E;
    case 0x9F: return 0xFF;
    default: return c;
  }
}

}  // namespace

const char* const kRootNames[kRootCount] = {"HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE",
                                            "HKEY_USERS"};

std::string FoldName(const std::string& name) {
  std::string folded(name);
  for (char& c : folded) c = static_cast<char>(FoldByte(static_cast<unsigned char>(c)));
  return folded;
}

bool SameName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (FoldByte(static_cast<unsigned char>(a[i])) != FoldByte(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

int RootIndexFromName(const std::string& name) {
  for (int i = 0; i < kRootCount; ++i)
    if (SameName(name, kRootNames[i])) return i;
  return -1;
}

RegKey* RegKey::FindSubkey(const std::string& subName) const {
  auto it = subkeys.find(FoldName(subName));
  return it == subkeys.end() ? nullptr : it->second.get();
}

RegKey* RegKey::AddSubkey(const std::string& subName, const FILETIME& now) {
  std::unique_ptr<RegKey>& slot = subkeys[FoldName(subName)];
  if (!slot) {
    slot.reset(new RegKey);
    slot->name = subName;
    slot->lastWrite = now;
    lastWrite = now;
  }
  return slot.get();
}

void RegKey::RemoveSubkey(const std::string& subName) { subkeys.erase(FoldName(subName)); }

RegValue* RegKey::FindValue(const std::string& valueName) {
  for (RegValue& v : values)
    if (SameName(v.name, valueName)) return &v;
  return nullptr;
}

void RegKey::SetValue(const std::string& valueName, DWORD type, const BYTE* data, size_t size,
                      const FILETIME& now) {
  RegValue* v = FindValue(valueName);
  if (v == nullptr) {
    values.push_back(RegValue{valueName, 0, {}});
    v = &values.back();
  }
  v->type = type;
  v->data.assign(data, data + size);
  lastWrite = now;
}

bool RegKey::RemoveValue(const std::string& valueName, const FILETIME& now) {
  auto it = std::find_if(values.begin(), values.end(),
                         [&](const RegValue& v) { return SameName(v.name, valueName); });
  if (it == values.end()) return false;
  values.erase(it);
  lastWrite = now;
  return true;
}

RegKey* RegTree::Find(int root, const std::vector<std::string>& path) {
  if (root < 0 || root >= kRootCount) return nullptr;
  RegKey* key = &roots[root];
  for (const std::string& part : path) {
    key = key->FindSubkey(part);
    if (key == nullptr) return nullptr;
  }
  return key;
}

}  // namespace vnreg
