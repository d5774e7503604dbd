// The registry's functions: handles, access rights and the calls of advapi32,
// over the tree in memory and its file.
#include "platform/registry.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/registry/key_read_only.h"
#include "platform/registry/registry_store.h"
#include "platform/registry/unsaved_change_count.h"
#include "platform/exception.h"
#include "platform/last_error.h"
#include "platform/sync.h"

using vnreg::ChangeTarget;
using vnreg::RegKey;
using vnreg::RegTree;
using vnreg::RegValue;

namespace {

// An open key: the path it was opened by, looked up again at every use, so
// that it follows the tree when the file is reloaded.
struct KeyHandle {
  int root;
  std::vector<std::string> path;
  REGSAM access;
};

// The rights that a key the user may only read withholds.
constexpr REGSAM kReadRights = KEY_READ | SYNCHRONIZE;

struct Registry {
  std::mutex mutex;
  RegTree tree;
  vnreg::RegistryStore store;
  std::unordered_map<uintptr_t, KeyHandle> handles;
  // Handle values are multiples of 4, as on Win32, far below the roots.
  uintptr_t nextHandle = 0x1000;
};

// Never destroyed: keys may still be closed by destructors that run at exit.
Registry& TheRegistry() {
  static Registry* registry = new Registry;
  return *registry;
}

HKEY RootHandle(int root) { return reinterpret_cast<HKEY>(ULONG_PTR(LONG(0x80000000u + unsigned(root)))); }

LONG LookUp(Registry& r, HKEY key, KeyHandle* handle) {
  for (int i = 0; i < vnreg::kRootCount; ++i) {
    if (key == RootHandle(i)) {
      *handle = KeyHandle{i, {}, KEY_ALL_ACCESS};
      return ERROR_SUCCESS;
    }
  }
  auto it = r.handles.find(reinterpret_cast<uintptr_t>(key));
  if (key == nullptr || it == r.handles.end()) return ERROR_INVALID_HANDLE;
  *handle = it->second;
  return ERROR_SUCCESS;
}

// Splits "a\b\c"; NULL and "" are the key itself. One trailing '\' is
// accepted; an empty name elsewhere is not, nor one longer than a key name
// may be.
LONG SplitSubKey(LPCSTR subKey, std::vector<std::string>* parts) {
  parts->clear();
  if (subKey == nullptr || *subKey == 0) return ERROR_SUCCESS;
  std::string text(subKey);
  if (text.back() == '\\') text.pop_back();
  size_t start = 0;
  for (;;) {
    size_t slash = text.find('\\', start);
    std::string part = text.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (part.empty()) return ERROR_BAD_PATHNAME;
    if (part.size() > vnreg::kMaxKeyNameLength) return ERROR_INVALID_PARAMETER;
    parts->push_back(std::move(part));
    if (slash == std::string::npos) return ERROR_SUCCESS;
    start = slash + 1;
  }
}

std::vector<std::string> Joined(const std::vector<std::string>& base, const std::vector<std::string>& more) {
  std::vector<std::string> path(base);
  path.insert(path.end(), more.begin(), more.end());
  return path;
}

// Generic rights and MAXIMUM_ALLOWED become key rights, as the key's access
// mapping does; the WOW64 view bits select nothing here.
REGSAM MapAccess(REGSAM desired, bool readOnly) {
  REGSAM mapped = desired & ~REGSAM(KEY_WOW64_RES | GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE | GENERIC_ALL |
                                    MAXIMUM_ALLOWED);
  if (desired & GENERIC_READ) mapped |= KEY_READ;
  if (desired & GENERIC_WRITE) mapped |= KEY_WRITE;
  if (desired & GENERIC_EXECUTE) mapped |= KEY_EXECUTE;
  if (desired & GENERIC_ALL) mapped |= KEY_ALL_ACCESS;
  if (desired & MAXIMUM_ALLOWED) mapped |= readOnly ? KEY_READ : KEY_ALL_ACCESS;
  return mapped;
}

LONG GrantAccess(const RegKey& key, REGSAM desired, REGSAM* granted) {
  *granted = MapAccess(desired, key.readOnly);
  if (key.readOnly && (*granted & ~kReadRights) != 0) return ERROR_ACCESS_DENIED;
  return ERROR_SUCCESS;
}

HKEY NewHandle(Registry& r, KeyHandle handle) {
  uintptr_t value = r.nextHandle;
  r.nextHandle += 4;
  r.handles.emplace(value, std::move(handle));
  return reinterpret_cast<HKEY>(value);
}

FILETIME Now() {
  FILETIME ft;
  GetSystemTimeAsFileTime(&ft);
  return ft;
}

// Copies a name for the Enum calls: *length holds the buffer's size in
// characters and receives the name's length without its terminator.
LONG CopyName(const std::string& name, LPSTR buffer, LPDWORD length) {
  if (*length < name.size() + 1) return ERROR_MORE_DATA;
  std::memcpy(buffer, name.c_str(), name.size() + 1);
  *length = DWORD(name.size());
  return ERROR_SUCCESS;
}

// The data part of RegQueryValueExA and RegEnumValueA: the size alone when
// data is NULL, ERROR_MORE_DATA with the size needed when it does not fit.
LONG CopyData(const RegValue& value, LPDWORD type, LPBYTE data, LPDWORD size) {
  if (type != nullptr) *type = value.type;
  if (size == nullptr) return data == nullptr ? ERROR_SUCCESS : ERROR_INVALID_PARAMETER;
  DWORD needed = DWORD(value.data.size());
  if (data != nullptr) {
    if (*size < needed) {
      *size = needed;
      return ERROR_MORE_DATA;
    }
    if (needed != 0) std::memcpy(data, value.data.data(), needed);
  }
  *size = needed;
  return ERROR_SUCCESS;
}

// Looks the handle's key up in the current tree: ERROR_KEY_DELETED when
// another call or process removed it.
LONG OpenedKey(Registry& r, HKEY key, REGSAM needed, KeyHandle* handle, RegKey** found) {
  LONG rc = LookUp(r, key, handle);
  if (rc != ERROR_SUCCESS) return rc;
  if ((handle->access & needed) != needed) return ERROR_ACCESS_DENIED;
  r.store.Refresh(&r.tree);
  *found = r.tree.Find(handle->root, handle->path);
  return *found == nullptr ? ERROR_KEY_DELETED : ERROR_SUCCESS;
}

// Runs a change first as a check on the tree in memory, so that a change that
// must fail fails without touching the file, then on the file's content. The
// store keeps a change whose save failed, to apply it again later, so a
// change holds copies of what it uses, never references to the caller's;
// changed says what it changes.
LONG ApplyChange(Registry& r, ChangeTarget changed, std::function<LONG(RegTree*, bool apply)> change) {
  r.store.Refresh(&r.tree);
  LONG rc = change(&r.tree, false);
  if (rc != ERROR_SUCCESS) return rc;
  return r.store.Change(&r.tree, std::move(changed), [change](RegTree* tree) { return change(tree, true); });
}

// The open key behind a handle, and the parts and full path of a subkey below it.
LONG ResolveSubKey(Registry& r, HKEY key, LPCSTR subKey, KeyHandle* handle, std::vector<std::string>* parts,
                   std::vector<std::string>* path) {
  RegKey* opened;
  LONG rc = OpenedKey(r, key, 0, handle, &opened);
  if (rc == ERROR_SUCCESS) rc = SplitSubKey(subKey, parts);
  if (rc == ERROR_SUCCESS) *path = Joined(handle->path, *parts);
  return rc;
}

// Runs use(registry, handle, key) on the key behind an open handle that
// holds the needed rights, under the registry's lock.
template <class Use>
LONG WithOpenedKey(HKEY key, REGSAM needed, Use use) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> guard(r.mutex);
  KeyHandle handle;
  RegKey* k;
  LONG rc = OpenedKey(r, key, needed, &handle, &k);
  if (rc != ERROR_SUCCESS) return rc;
  return use(r, handle, *k);
}

// ApplyChange on the value valueName of the handle's own key:
// ERROR_KEY_DELETED when the key is gone.
LONG ChangeOpenedKey(Registry& r, const KeyHandle& handle, const std::string& valueName,
                     std::function<LONG(RegKey*, bool apply)> change) {
  ChangeTarget changed = vnreg::TargetOf(ChangeTarget::kValue, handle.root, handle.path, valueName);
  return ApplyChange(r, std::move(changed), [handle, change](RegTree* tree, bool apply) -> LONG {
    RegKey* target = tree->Find(handle.root, handle.path);
    if (target == nullptr) return ERROR_KEY_DELETED;
    return change(target, apply);
  });
}

// A new handle on the key at path with the rights it grants of desired.
LONG OpenHandle(Registry& r, int root, std::vector<std::string> path, REGSAM desired, PHKEY result) {
  RegKey* target = r.tree.Find(root, path);
  if (target == nullptr) return ERROR_FILE_NOT_FOUND;
  REGSAM granted;
  LONG rc = GrantAccess(*target, desired, &granted);
  if (rc != ERROR_SUCCESS) return rc;
  *result = NewHandle(r, KeyHandle{root, std::move(path), granted});
  return ERROR_SUCCESS;
}

std::string ValueName(LPCSTR name) { return name != nullptr ? name : ""; }

}  // namespace

static LSTATUS OpenKey(HKEY key, LPCSTR subKey, DWORD, REGSAM desired, PHKEY result) {
  if (result == nullptr) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> guard(r.mutex);
  KeyHandle base;
  std::vector<std::string> parts, path;
  LONG rc = ResolveSubKey(r, key, subKey, &base, &parts, &path);
  if (rc != ERROR_SUCCESS) return rc;
  return OpenHandle(r, base.root, std::move(path), desired, result);
}

static LSTATUS CreateKey(HKEY key, LPCSTR subKey, DWORD, LPSTR className, DWORD, REGSAM desired,
                         const SECURITY_ATTRIBUTES*, PHKEY result, LPDWORD disposition) {
  if (result == nullptr || subKey == nullptr) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> guard(r.mutex);
  KeyHandle base;
  std::vector<std::string> parts, path;
  LONG rc = ResolveSubKey(r, key, subKey, &base, &parts, &path);
  if (rc != ERROR_SUCCESS) return rc;
  if (path.size() > vnreg::kMaxKeyDepth) return ERROR_INVALID_PARAMETER;
  bool created = false;
  if (r.tree.Find(base.root, path) == nullptr) {
    // Making a key needs the right to make subkeys on the handle (the roots
    // have every right) and on the deepest key that exists.
    if ((base.access & KEY_CREATE_SUB_KEY) == 0) return ERROR_ACCESS_DENIED;
    std::string classText = className != nullptr ? className : "";
    FILETIME now = Now();
    // The change may run again once this call is over; only this call's
    // runs tell it whether the key was made.
    auto madeHere = std::make_shared<bool>(false);
    // The handle is had before the key is made, so that a shortage cannot
    // leave a key made that the call reports as not made.
    const uintptr_t slot = reinterpret_cast<uintptr_t>(NewHandle(r, KeyHandle{base.root, path, 0}));
    auto change = [base, parts, classText, now, madeHere](RegTree* tree, bool apply) -> LONG {
      RegKey* k = tree->Find(base.root, base.path);
      if (k == nullptr) return ERROR_KEY_DELETED;
      size_t i = 0;
      for (; i < parts.size(); ++i) {
        RegKey* next = k->FindSubkey(parts[i]);
        if (next == nullptr) break;
        k = next;
      }
      *madeHere = i < parts.size();
      if (!*madeHere) return ERROR_SUCCESS;
      if (k->readOnly) return ERROR_ACCESS_DENIED;
      if (!apply) return ERROR_SUCCESS;
      k->AddSubkeyPath(std::vector<std::string>(parts.begin() + std::ptrdiff_t(i), parts.end()), classText, now);
      return ERROR_SUCCESS;
    };
    try {
      rc = ApplyChange(r, vnreg::TargetOf(ChangeTarget::kKeyMade, base.root, path), change);
    } catch (...) {
      r.handles.erase(slot);
      throw;
    }
    created = *madeHere;
    if (rc == ERROR_SUCCESS && created) {
      // A key just made is no read-only key.
      r.handles.find(slot)->second.access = MapAccess(desired, false);
      *result = reinterpret_cast<HKEY>(slot);
      if (disposition != nullptr) *disposition = REG_CREATED_NEW_KEY;
      return ERROR_SUCCESS;
    }
    r.handles.erase(slot);
    if (rc != ERROR_SUCCESS) return rc;
  }
  // The key was there or has just been made: missing now, it was removed.
  rc = OpenHandle(r, base.root, std::move(path), desired, result);
  if (rc == ERROR_FILE_NOT_FOUND) return ERROR_KEY_DELETED;
  if (rc != ERROR_SUCCESS) return rc;
  if (disposition != nullptr) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  return ERROR_SUCCESS;
}

// Allocates nothing, so that a key closes also when memory has run out, as
// destructors close theirs.
LSTATUS RegCloseKey(HKEY key) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> guard(r.mutex);
  for (int i = 0; i < vnreg::kRootCount; ++i)
    if (key == RootHandle(i)) return ERROR_SUCCESS;
  if (key == nullptr || r.handles.erase(reinterpret_cast<uintptr_t>(key)) == 0) return ERROR_INVALID_HANDLE;
  return ERROR_SUCCESS;
}

static LSTATUS QueryValue(HKEY key, LPCSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD size) {
  if (reserved != nullptr || (data != nullptr && size == nullptr)) return ERROR_INVALID_PARAMETER;
  return WithOpenedKey(key, KEY_QUERY_VALUE, [&](Registry&, const KeyHandle&, RegKey& k) -> LONG {
    const RegValue* value = k.FindValue(ValueName(valueName));
    if (value == nullptr) return ERROR_FILE_NOT_FOUND;
    return CopyData(*value, type, data, size);
  });
}

static LSTATUS SetValue(HKEY key, LPCSTR valueName, DWORD, DWORD type, const BYTE* data, DWORD size) {
  if (data == nullptr && size != 0) return ERROR_INVALID_PARAMETER;
  const std::string name = ValueName(valueName);
  const FILETIME now = Now();
  std::vector<BYTE> bytes(data, data + size);
  return WithOpenedKey(key, KEY_SET_VALUE, [&](Registry& r, const KeyHandle& handle, RegKey&) {
    return ChangeOpenedKey(r, handle, name, [name, type, bytes, now](RegKey* target, bool apply) -> LONG {
      if (apply) target->SetValue(name, type, bytes.data(), DWORD(bytes.size()), now);
      return ERROR_SUCCESS;
    });
  });
}

static LSTATUS DeleteValue(HKEY key, LPCSTR valueName) {
  const std::string name = ValueName(valueName);
  const FILETIME now = Now();
  return WithOpenedKey(key, KEY_SET_VALUE, [&](Registry& r, const KeyHandle& handle, RegKey&) {
    return ChangeOpenedKey(r, handle, name, [name, now](RegKey* target, bool apply) -> LONG {
      if (target->FindValue(name) == nullptr) return ERROR_FILE_NOT_FOUND;
      if (apply) target->RemoveValue(name, now);
      return ERROR_SUCCESS;
    });
  });
}

static LSTATUS DeleteKey(HKEY key, LPCSTR subKey) {
  if (subKey == nullptr) return ERROR_INVALID_PARAMETER;
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> guard(r.mutex);
  KeyHandle handle;
  std::vector<std::string> parts, path;
  LONG rc = ResolveSubKey(r, key, subKey, &handle, &parts, &path);
  if (rc != ERROR_SUCCESS) return rc;
  // The root keys themselves cannot be deleted.
  if (path.empty()) return ERROR_ACCESS_DENIED;
  std::vector<std::string> parentPath(path.begin(), path.end() - 1);
  FILETIME now = Now();
  ChangeTarget changed = vnreg::TargetOf(ChangeTarget::kKeyDeleted, handle.root, path);
  return ApplyChange(r, std::move(changed), [handle, parentPath, path, now](RegTree* tree, bool apply) -> LONG {
    RegKey* parent = tree->Find(handle.root, parentPath);
    RegKey* target = parent != nullptr ? parent->FindSubkey(path.back()) : nullptr;
    if (target == nullptr) return tree->Find(handle.root, handle.path) == nullptr ? ERROR_KEY_DELETED
                                                                                  : ERROR_FILE_NOT_FOUND;
    // Deleting needs DELETE on the key itself, which a read-only key
    // withholds; a key with subkeys is refused as Win32 refuses it.
    if (target->readOnly || target->SubkeyCount() != 0) return ERROR_ACCESS_DENIED;
    if (apply) {
      parent->RemoveSubkey(path.back());
      parent->lastWrite = now;
    }
    return ERROR_SUCCESS;
  });
}

namespace {

// A read-only key anywhere below (and including) key.
bool HoldsReadOnlyKey(const RegKey& key) {
  if (key.readOnly) return true;
  for (size_t i = 0; i < key.SubkeyCount(); ++i)
    if (HoldsReadOnlyKey(key.SubkeyAt(i))) return true;
  return false;
}

}  // namespace

static LSTATUS DeleteTree(HKEY key, LPCSTR subKey) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> guard(r.mutex);
  KeyHandle handle;
  std::vector<std::string> parts, path;
  LONG rc = ResolveSubKey(r, key, subKey, &handle, &parts, &path);
  if (rc != ERROR_SUCCESS) return rc;
  const bool keepKey = subKey == nullptr;
  if (!keepKey && path.empty()) return ERROR_ACCESS_DENIED;
  const FILETIME now = Now();
  ChangeTarget changed =
      vnreg::TargetOf(keepKey ? ChangeTarget::kTreeCleared : ChangeTarget::kTreeDeleted, handle.root, path);
  return ApplyChange(r, std::move(changed), [handle, path, keepKey, now](RegTree* tree, bool apply) -> LONG {
    RegKey* target = tree->Find(handle.root, path);
    if (target == nullptr) return tree->Find(handle.root, handle.path) == nullptr ? ERROR_KEY_DELETED
                                                                                  : ERROR_FILE_NOT_FOUND;
    if (HoldsReadOnlyKey(*target)) return ERROR_ACCESS_DENIED;
    if (!apply) return ERROR_SUCCESS;
    if (keepKey) {
      target->Clear(now);
    } else {
      RegKey* parent = tree->Find(handle.root, std::vector<std::string>(path.begin(), path.end() - 1));
      parent->RemoveSubkey(path.back());
      parent->lastWrite = now;
    }
    return ERROR_SUCCESS;
  });
}

static LSTATUS EnumKey(HKEY key, DWORD index, LPSTR name, LPDWORD nameLength, LPDWORD reserved, LPSTR className,
                       LPDWORD classLength, FILETIME* lastWriteTime) {
  if (name == nullptr || nameLength == nullptr || reserved != nullptr ||
      (className != nullptr && classLength == nullptr))
    return ERROR_INVALID_PARAMETER;
  return WithOpenedKey(key, KEY_ENUMERATE_SUB_KEYS, [&](Registry&, const KeyHandle&, RegKey& k) -> LONG {
    if (index >= k.SubkeyCount()) return ERROR_NO_MORE_ITEMS;
    const RegKey& sub = k.SubkeyAt(index);
    LONG rc = CopyName(sub.name, name, nameLength);
    if (rc == ERROR_SUCCESS && className != nullptr) rc = CopyName(sub.className, className, classLength);
    if (rc == ERROR_SUCCESS && lastWriteTime != nullptr) *lastWriteTime = sub.lastWrite;
    return rc;
  });
}

static LSTATUS EnumValue(HKEY key, DWORD index, LPSTR valueName, LPDWORD valueNameLength, LPDWORD reserved,
                         LPDWORD type, LPBYTE data, LPDWORD size) {
  if (valueName == nullptr || valueNameLength == nullptr || reserved != nullptr ||
      (data != nullptr && size == nullptr))
    return ERROR_INVALID_PARAMETER;
  return WithOpenedKey(key, KEY_QUERY_VALUE, [&](Registry&, const KeyHandle&, RegKey& k) -> LONG {
    if (index >= k.ValueCount()) return ERROR_NO_MORE_ITEMS;
    const RegValue& value = k.ValueAt(index);
    LONG rc = CopyName(value.name, valueName, valueNameLength);
    if (rc != ERROR_SUCCESS) return rc;
    return CopyData(value, type, data, size);
  });
}

static LSTATUS QueryInfoKey(HKEY key, LPSTR className, LPDWORD classLength, LPDWORD reserved, LPDWORD subKeys,
                            LPDWORD maxSubKeyLength, LPDWORD maxClassLength, LPDWORD values,
                            LPDWORD maxValueNameLength, LPDWORD maxValueLength, LPDWORD securityDescriptorSize,
                            FILETIME* lastWriteTime) {
  if (reserved != nullptr || (className != nullptr && classLength == nullptr)) return ERROR_INVALID_PARAMETER;
  return WithOpenedKey(key, KEY_QUERY_VALUE, [&](Registry&, const KeyHandle&, RegKey& k) -> LONG {
    if (className != nullptr) {
      LONG rc = CopyName(k.className, className, classLength);
      if (rc != ERROR_SUCCESS) {
        *classLength = DWORD(k.className.size());
        return rc;
      }
    } else if (classLength != nullptr) {
      *classLength = DWORD(k.className.size());
    }
    DWORD longestName = 0, longestClass = 0, longestValueName = 0, longestData = 0;
    for (size_t i = 0; i < k.SubkeyCount(); ++i) {
      const RegKey& sub = k.SubkeyAt(i);
      longestName = std::max(longestName, DWORD(sub.name.size()));
      longestClass = std::max(longestClass, DWORD(sub.className.size()));
    }
    for (size_t i = 0; i < k.ValueCount(); ++i) {
      const RegValue& v = k.ValueAt(i);
      longestValueName = std::max(longestValueName, DWORD(v.name.size()));
      longestData = std::max(longestData, DWORD(v.data.size()));
    }
    if (subKeys != nullptr) *subKeys = DWORD(k.SubkeyCount());
    if (maxSubKeyLength != nullptr) *maxSubKeyLength = longestName;
    if (maxClassLength != nullptr) *maxClassLength = longestClass;
    if (values != nullptr) *values = DWORD(k.ValueCount());
    if (maxValueNameLength != nullptr) *maxValueNameLength = longestValueName;
    if (maxValueLength != nullptr) *maxValueLength = longestData;
    if (securityDescriptorSize != nullptr) *securityDescriptorSize = 0;
    if (lastWriteTime != nullptr) *lastWriteTime = k.lastWrite;
    return ERROR_SUCCESS;
  });
}

static LONG MarkReadOnly(HKEY key, LPCSTR subKey, BOOL readOnly) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> guard(r.mutex);
  KeyHandle handle;
  std::vector<std::string> parts, path;
  LONG rc = ResolveSubKey(r, key, subKey, &handle, &parts, &path);
  if (rc != ERROR_SUCCESS) return rc;
  if (path.empty()) return ERROR_INVALID_PARAMETER;
  const bool markReadOnly = readOnly != FALSE;
  ChangeTarget changed = vnreg::TargetOf(ChangeTarget::kKeyMarked, handle.root, path);
  return ApplyChange(r, std::move(changed), [handle, path, markReadOnly](RegTree* tree, bool apply) -> LONG {
    RegKey* target = tree->Find(handle.root, path);
    if (target == nullptr) return ERROR_FILE_NOT_FOUND;
    if (apply) target->readOnly = markReadOnly;
    return ERROR_SUCCESS;
  });
}

static DWORD FilePath(char* buffer, DWORD size) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> guard(r.mutex);
  std::string path = r.store.Path();
  if (buffer == nullptr || size < path.size() + 1) return DWORD(path.size() + 1);
  std::memcpy(buffer, path.c_str(), path.size() + 1);
  return DWORD(path.size());
}

static DWORD FileProblem(char* buffer, DWORD size) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> guard(r.mutex);
  r.store.Refresh(&r.tree);
  std::string problem = r.store.Problem();
  if (problem.empty()) {
    if (buffer != nullptr && size != 0) buffer[0] = '\0';
    SetLastError(ERROR_SUCCESS);
    return 0;
  }
  if (buffer == nullptr || size < problem.size() + 1) return DWORD(problem.size() + 1);
  std::memcpy(buffer, problem.c_str(), problem.size() + 1);
  return DWORD(problem.size());
}

size_t vnreg::UnsavedChangeCount() {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> guard(r.mutex);
  return r.store.UnsavedCount();
}

// The exported calls. Each runs through the allocation guard: a registry
// call answers a shortage with ERROR_NOT_ENOUGH_MEMORY, never an exception,
// and the tree and the handles are as the parts it finished left them.

LSTATUS RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD options, REGSAM desired, PHKEY result) {
  return GuardAllocation<LONG>(ERROR_NOT_ENOUGH_MEMORY, [&] { return OpenKey(key, subKey, options, desired, result); });
}

LSTATUS RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD reserved, LPSTR className, DWORD options, REGSAM desired,
                        const SECURITY_ATTRIBUTES* security, PHKEY result, LPDWORD disposition) {
  return GuardAllocation<LONG>(ERROR_NOT_ENOUGH_MEMORY, [&] {
    return CreateKey(key, subKey, reserved, className, options, desired, security, result, disposition);
  });
}

LSTATUS RegQueryValueExA(HKEY key, LPCSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD size) {
  return GuardAllocation<LONG>(ERROR_NOT_ENOUGH_MEMORY,
                               [&] { return QueryValue(key, valueName, reserved, type, data, size); });
}

LSTATUS RegSetValueExA(HKEY key, LPCSTR valueName, DWORD reserved, DWORD type, const BYTE* data, DWORD size) {
  return GuardAllocation<LONG>(ERROR_NOT_ENOUGH_MEMORY,
                               [&] { return SetValue(key, valueName, reserved, type, data, size); });
}

LSTATUS RegDeleteValueA(HKEY key, LPCSTR valueName) {
  return GuardAllocation<LONG>(ERROR_NOT_ENOUGH_MEMORY, [&] { return DeleteValue(key, valueName); });
}

LSTATUS RegDeleteKeyA(HKEY key, LPCSTR subKey) {
  return GuardAllocation<LONG>(ERROR_NOT_ENOUGH_MEMORY, [&] { return DeleteKey(key, subKey); });
}

LSTATUS RegDeleteTreeA(HKEY key, LPCSTR subKey) {
  return GuardAllocation<LONG>(ERROR_NOT_ENOUGH_MEMORY, [&] { return DeleteTree(key, subKey); });
}

LSTATUS RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, LPDWORD nameLength, LPDWORD reserved, LPSTR className,
                      LPDWORD classLength, FILETIME* lastWriteTime) {
  return GuardAllocation<LONG>(ERROR_NOT_ENOUGH_MEMORY, [&] {
    return EnumKey(key, index, name, nameLength, reserved, className, classLength, lastWriteTime);
  });
}

LSTATUS RegEnumValueA(HKEY key, DWORD index, LPSTR valueName, LPDWORD valueNameLength, LPDWORD reserved,
                      LPDWORD type, LPBYTE data, LPDWORD size) {
  return GuardAllocation<LONG>(ERROR_NOT_ENOUGH_MEMORY, [&] {
    return EnumValue(key, index, valueName, valueNameLength, reserved, type, data, size);
  });
}

LSTATUS RegQueryInfoKeyA(HKEY key, LPSTR className, LPDWORD classLength, LPDWORD reserved, LPDWORD subKeys,
                         LPDWORD maxSubKeyLength, LPDWORD maxClassLength, LPDWORD values,
                         LPDWORD maxValueNameLength, LPDWORD maxValueLength, LPDWORD securityDescriptorSize,
                         FILETIME* lastWriteTime) {
  return GuardAllocation<LONG>(ERROR_NOT_ENOUGH_MEMORY, [&] {
    return QueryInfoKey(key, className, classLength, reserved, subKeys, maxSubKeyLength, maxClassLength, values,
                        maxValueNameLength, maxValueLength, securityDescriptorSize, lastWriteTime);
  });
}

LONG vnreg::SetKeyReadOnly(HKEY key, LPCSTR subKey, BOOL readOnly) {
  return GuardAllocation<LONG>(ERROR_NOT_ENOUGH_MEMORY, [&] { return MarkReadOnly(key, subKey, readOnly); });
}

// 0 is also the answer of a registry in memory only; the last error tells
// the two apart.
DWORD RegGetFilePathA(char* buffer, DWORD size) {
  return GuardAllocationSettingLastError<DWORD>(0, [&] { return FilePath(buffer, size); });
}

DWORD RegGetFileProblemA(char* buffer, DWORD size) {
  return GuardAllocationSettingLastError<DWORD>(0, [&] { return FileProblem(buffer, size); });
}
