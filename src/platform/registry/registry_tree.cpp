#include "platform/registry/registry_tree.h"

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

RegKey::~RegKey() { DestroySubkeys(); }

void RegKey::DestroySubkeys() {
  // A damaged file may hold a chain of keys far deeper than the stack: each
  // key is taken apart here, its subkeys queued, instead of each destroying
  // its own in turn.
  std::vector<std::unique_ptr<RegKey>> doomed;
  auto takeSubkeys = [&doomed](RegKey* key) {
    for (auto& entry : key->subkeys_) doomed.push_back(std::move(entry.second));
    key->subkeys_.clear();
    key->subkeyOrder_.clear();
  };
  takeSubkeys(this);
  while (!doomed.empty()) {
    std::unique_ptr<RegKey> key = std::move(doomed.back());
    doomed.pop_back();
    takeSubkeys(key.get());
  }
}

RegKey* RegKey::FindSubkey(const std::string& subName) const {
  auto it = subkeys_.find(FoldName(subName));
  return it == subkeys_.end() ? nullptr : it->second.get();
}

RegKey* RegKey::AddSubkey(const std::string& subName, const FILETIME& now) {
  std::unique_ptr<RegKey>& slot = subkeys_[FoldName(subName)];
  if (!slot) {
    slot.reset(new RegKey);
    slot->name = subName;
    slot->lastWrite = now;
    lastWrite = now;
    subkeyOrderValid_ = false;
  }
  return slot.get();
}

void RegKey::RemoveSubkey(const std::string& subName) {
  if (subkeys_.erase(FoldName(subName)) != 0) subkeyOrderValid_ = false;
}

const RegKey& RegKey::SubkeyAt(size_t index) const {
  if (!subkeyOrderValid_) {
    subkeyOrder_.clear();
    subkeyOrder_.reserve(subkeys_.size());
    for (const auto& entry : subkeys_) subkeyOrder_.push_back(entry.second.get());
    subkeyOrderValid_ = true;
  }
  return *subkeyOrder_[index];
}

const RegValue* RegKey::FindValue(const std::string& valueName) const {
  auto it = valueIndex_.find(FoldName(valueName));
  return it == valueIndex_.end() ? nullptr : &values_[it->second];
}

void RegKey::SetValue(const std::string& valueName, DWORD type, const BYTE* data, size_t size,
                      const FILETIME& now) {
  auto placed = valueIndex_.emplace(FoldName(valueName), values_.size());
  if (placed.second) values_.push_back(RegValue{valueName, 0, {}});
  RegValue& v = values_[placed.first->second];
  v.type = type;
  v.data.assign(data, data + size);
  lastWrite = now;
}

bool RegKey::RemoveValue(const std::string& valueName, const FILETIME& now) {
  auto it = valueIndex_.find(FoldName(valueName));
  if (it == valueIndex_.end()) return false;
  size_t place = it->second;
  valueIndex_.erase(it);
  values_.erase(values_.begin() + std::ptrdiff_t(place));
  for (auto& entry : valueIndex_)
    if (entry.second > place) --entry.second;
  lastWrite = now;
  return true;
}

void RegKey::Clear(const FILETIME& now) {
  DestroySubkeys();
  subkeyOrderValid_ = true;
  values_.clear();
  valueIndex_.clear();
  lastWrite = now;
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
