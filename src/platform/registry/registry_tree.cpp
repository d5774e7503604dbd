#include "platform/registry/registry_tree.h"

#include <new>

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

void RegKey::DestroySubkeys() noexcept {
  // A damaged file may hold a chain of keys far deeper than the stack: each
  // key is taken apart here, its subkeys queued, instead of each destroying
  // its own in turn.
  try {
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
  } catch (const std::bad_alloc&) {
    // Without room for the queue each key destroys its own subkeys: no key
    // lies deeper than kMaxKeyDepth, since neither the file reader nor a
    // call makes one.
    subkeys_.clear();
    subkeyOrder_.clear();
  }
}

RegKey* RegKey::FindSubkey(const std::string& subName) const {
  auto it = subkeys_.find(FoldName(subName));
  return it == subkeys_.end() ? nullptr : it->second.get();
}

RegKey* RegKey::AddSubkey(const std::string& subName, const FILETIME& now) {
  std::string folded = FoldName(subName);
  auto found = subkeys_.find(folded);
  if (found != subkeys_.end()) return found->second.get();
  // Made whole before it is linked in: a shortage on the way leaves no
  // empty slot behind.
  std::unique_ptr<RegKey> made(new RegKey);
  made->name = subName;
  made->lastWrite = now;
  RegKey* key = made.get();
  subkeys_.emplace(std::move(folded), std::move(made));
  lastWrite = now;
  subkeyOrderValid_ = false;
  return key;
}

RegKey* RegKey::AddSubkeyPath(const std::vector<std::string>& names, const std::string& deepestClass,
                              const FILETIME& now) {
  if (names.empty()) return this;
  // Built from the deepest key up and linked in by the last step, so that a
  // shortage leaves no part of the path made.
  std::unique_ptr<RegKey> top(new RegKey);
  top->name = names.back();
  top->className = deepestClass;
  top->lastWrite = now;
  RegKey* deepest = top.get();
  for (size_t i = names.size() - 1; i-- > 0;) {
    std::unique_ptr<RegKey> parent(new RegKey);
    parent->name = names[i];
    parent->lastWrite = now;
    std::string folded = FoldName(top->name);
    parent->subkeys_.emplace(std::move(folded), std::move(top));
    parent->subkeyOrderValid_ = false;
    top = std::move(parent);
  }
  std::string folded = FoldName(top->name);
  subkeys_.emplace(std::move(folded), std::move(top));
  lastWrite = now;
  subkeyOrderValid_ = false;
  return deepest;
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
  // Everything that needs memory is had before the key changes.
  std::string folded = FoldName(valueName);
  std::vector<BYTE> bytes(data, data + size);
  auto found = valueIndex_.find(folded);
  if (found != valueIndex_.end()) {
    RegValue& v = values_[found->second];
    v.type = type;
    v.data.swap(bytes);
  } else {
    values_.push_back(RegValue{valueName, type, std::move(bytes)});
    try {
      valueIndex_.emplace(std::move(folded), values_.size() - 1);
    } catch (...) {
      values_.pop_back();
      throw;
    }
  }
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
