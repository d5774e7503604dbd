#include "services/obrant/jregistry_value.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "platform/byte_codec.h"
#include "services/obrant/number_text.h"
#include "services/obrant/out_of_memory_guard.h"

namespace {

const DWORD kGuardBytes = 2;
const DWORD kDefaultZeroBytes = 8;

// A buffer of size bytes and the two zero guard bytes behind them; NULL when
// memory runs out.
BYTE* AllocateData(DWORD size) {
  BYTE* data = new (std::nothrow) BYTE[size_t(size) + kGuardBytes];
  if (data != nullptr) std::memset(data, 0, size_t(size) + kGuardBytes);
  return data;
}

// Copies a key path or value name with every '/' turned into '\'.
char* CopyRegistryPath(const char* path, size_t length) {
  char* copy = new (std::nothrow) char[length + 1];
  if (copy == nullptr) return nullptr;
  for (size_t i = 0; i < length; ++i) copy[i] = path[i] == '/' ? '\\' : path[i];
  copy[length] = 0;
  return copy;
}

char* CopyRegistryPath(const char* path) { return CopyRegistryPath(path, std::strlen(path)); }

bool SameRootName(const char* name, size_t length, const char* root) {
  if (std::strlen(root) != length) return false;
  for (size_t i = 0; i < length; ++i) {
    char c = name[i];
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    if (c != root[i]) return false;
  }
  return true;
}

HKEY RootFromName(const char* name, size_t length) {
  static const struct {
    const char* name;
    HKEY key;
  } kRoots[] = {{"HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT},
                {"HKEY_CURRENT_USER", HKEY_CURRENT_USER},
                {"HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE},
                {"HKEY_USERS", HKEY_USERS}};
  for (const auto& root : kRoots)
    if (SameRootName(name, length, root.name)) return root.key;
  return nullptr;
}

// A double stored as a 4-byte number: truncated toward zero, numbers past
// the 32-bit range held at its ends and NaN as 0, where the bare conversion
// would be undefined.
DWORD TruncatedDword(double value) {
  if (!(value == value)) return 0;
  if (value <= -2147483648.0) return 0x80000000u;
  if (value >= 4294967296.0) return 0xFFFFFFFFu;
  if (value < 0) return DWORD(int32_t(value));
  return DWORD(value);
}

bool IsTextKind(DWORD kind) { return kind == REG_SZ || kind == REG_EXPAND_SZ; }
bool IsListKind(DWORD kind) { return kind == REG_LINK || kind == REG_MULTI_SZ || kind == REG_RESOURCE_LIST; }

}  // namespace

JRegistryValue::JRegistryValue(HKEY root, const char* keyPath, const char* valueName, DWORD flags,
                               const void* defaultData, DWORD size, DWORD mode) {
  Init(root, keyPath, valueName, flags, defaultData, size, mode);
}

JRegistryValue::JRegistryValue(const char* fullPath, DWORD flags, const void* defaultData, DWORD size,
                               DWORD mode) {
  InitFromPath(fullPath, flags, defaultData, size, mode);
}

JRegistryValue::JRegistryValue(const char* fullPath, DWORD defaultValue, DWORD mode, DWORD flags)
    : type_(REG_DWORD), kind_(REG_DWORD) {
  BYTE bytes[4];
  ByteWriter(bytes, sizeof(bytes)).PutU32(defaultValue);
  InitFromPath(fullPath, flags, bytes, sizeof(bytes), mode);
}

JRegistryValue::JRegistryValue(const char* fullPath, double defaultValue, DWORD mode, DWORD flags)
    : type_(REG_SZ), kind_(REG_SZ) {
  std::string text = FormatDoubleText(defaultValue);
  InitFromPath(fullPath, flags, text.c_str(), DWORD(text.size() + 1), mode);
}

JRegistryValue::JRegistryValue(const char* fullPath, const char* defaultText, DWORD mode, DWORD flags)
    : type_(REG_SZ), kind_(REG_SZ) {
  const char* text = defaultText != nullptr ? defaultText : "";
  InitFromPath(fullPath, flags, text, DWORD(std::strlen(text) + 1), mode);
}

JRegistryValue::~JRegistryValue() { ReleaseAll(); }

void JRegistryValue::ReleaseAll() {
  CloseKey();
  delete[] keyPath_;
  delete[] valueName_;
  delete[] data_;
  keyPath_ = nullptr;
  valueName_ = nullptr;
  data_ = nullptr;
}

void JRegistryValue::Init(HKEY root, const char* keyPath, const char* valueName, DWORD flags,
                          const void* defaultData, DWORD size, DWORD mode) {
  root_ = root;
  flags_ = flags;
  mode_ = mode;
  if (defaultData == nullptr) size = kDefaultZeroBytes;
  BYTE* data = AllocateData(size);
  if (data != nullptr && defaultData != nullptr) std::memcpy(data, defaultData, size);
  HoldData(data, data != nullptr ? size : 0);
  keyPath_ = CopyRegistryPath(keyPath != nullptr ? keyPath : "");
  valueName_ = CopyRegistryPath(valueName != nullptr ? valueName : "");
  outOfMemory_ = data == nullptr || keyPath_ == nullptr || valueName_ == nullptr;
  // The read may throw when memory runs out; a constructor that throws runs
  // no destructor, so what this value holds goes back here.
  try {
    loaded_ = Read() == ERROR_SUCCESS ? 1 : 0;
  } catch (...) {
    ReleaseAll();
    throw;
  }
}

void JRegistryValue::InitFromPath(const char* fullPath, DWORD flags, const void* defaultData, DWORD size,
                                  DWORD mode) {
  // "ROOT\key\path\value": the root name ends at the first separator, the
  // value name starts after the last. With one separator the value lies
  // directly below the root; with none the whole path is the root name.
  std::string path = fullPath != nullptr ? fullPath : "";
  for (char& c : path)
    if (c == '/') c = '\\';
  size_t first = path.find('\\');
  size_t last = path.rfind('\\');
  std::string rootName = path.substr(0, first);
  std::string keyPath = first == last ? "" : path.substr(first + 1, last - first - 1);
  std::string valueName = first == std::string::npos ? "" : path.substr(last + 1);
  Init(RootFromName(rootName.c_str(), rootName.size()), keyPath.c_str(), valueName.c_str(), flags, defaultData,
       size, mode);
}

void JRegistryValue::HoldData(BYTE* data, DWORD size) {
  delete[] data_;
  data_ = data;
  size_ = size;
}

LONG JRegistryValue::OpenKey() {
  if (keyPath_ == nullptr || valueName_ == nullptr) return ERROR_NOT_ENOUGH_MEMORY;
  if (mode_ == kModeCreate)
    return RegCreateKeyExA(root_, keyPath_, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key_,
                           nullptr);
  return RegOpenKeyExA(root_, keyPath_, 0, KEY_ALL_ACCESS, &key_);
}

void JRegistryValue::CloseKey() {
  if (key_ != nullptr) RegCloseKey(key_);
  key_ = nullptr;
}

LONG JRegistryValue::Read() {
  if ((flags_ & kReadOnce) != 0 && loaded_) return ERROR_SUCCESS;
  // A shortage is no missing value: it goes on as std::bad_alloc, as the
  // holder's allocations do, and no default is written over the value.
  if (key_ == nullptr) {
    LONG rc = ThrowOnShortage(OpenKey());
    if (rc != ERROR_SUCCESS) return rc;
  }
  DWORD type = 0;
  DWORD size = 0;
  LONG rc = ThrowOnShortage(RegQueryValueExA(key_, valueName_, nullptr, &type, nullptr, &size));
  if (rc == ERROR_SUCCESS) {
    // Held here until it is taken: the query may throw when memory runs out.
    std::unique_ptr<BYTE[]> data(AllocateData(size));
    outOfMemory_ = outOfMemory_ || data == nullptr;
    rc = data != nullptr ? ThrowOnShortage(RegQueryValueExA(key_, valueName_, nullptr, &type, data.get(), &size))
                         : ERROR_NOT_ENOUGH_MEMORY;
    // Only data that was read whole replaces what is held.
    if (rc == ERROR_SUCCESS) {
      type_ = type;
      SetKindFromType();
      HoldData(data.release(), size);
    }
  } else if (mode_ == kModeCreate) {
    rc = ThrowOnShortage(Write());
  }
  if ((flags_ & kCloseAfterAccess) != 0) CloseKey();
  return rc;
}

LONG JRegistryValue::Write() {
  if (key_ == nullptr) {
    if (mode_ == kModeOpenExisting) mode_ = kModeCreate;
    LONG rc = OpenKey();
    if (rc != ERROR_SUCCESS) return rc;
  }
  LONG rc = RegSetValueExA(key_, valueName_, 0, type_, data_, size_);
  if ((flags_ & kCloseAfterAccess) != 0) CloseKey();
  return rc;
}

void JRegistryValue::SetKindFromType() {
  if (type_ <= REG_RESOURCE_LIST) kind_ = type_;
}

// The first four bytes as stored; data shorter than that gives what it
// holds, zero-extended, and nothing past it is read.
DWORD JRegistryValue::FirstDword() const {
  DWORD value = 0;
  for (DWORD i = 0; i < 4 && i < size_; ++i) value |= DWORD(data_[i]) << (8 * i);
  return value;
}

int JRegistryValue::GetInt() {
  Read();
  if (data_ == nullptr) return 0;
  // Texts end inside the buffer thanks to the guard bytes, stored
  // terminator or not.
  if (IsTextKind(kind_)) return ParseIntText(reinterpret_cast<const char*>(data_));
  if (IsListKind(kind_)) return 0;
  return int(FirstDword());
}

double JRegistryValue::GetDouble() {
  Read();
  if (data_ != nullptr && IsTextKind(kind_)) return ParseDoubleText(reinterpret_cast<const char*>(data_));
  if (IsListKind(kind_)) return 0.0;
  return double(uint32_t(GetInt()));
}

const char* JRegistryValue::GetText() {
  Read();
  switch (kind_) {
    case REG_SZ:
    case REG_EXPAND_SZ:
    case REG_MULTI_SZ:
      return data_ != nullptr ? reinterpret_cast<const char*>(data_) : "";
    case REG_BINARY:
      std::snprintf(text_, sizeof(text_), "%s", GetInt() != 0 ? "TRUE" : "FALSE");
      return text_;
    case REG_DWORD:
    case REG_DWORD_BIG_ENDIAN:
      std::snprintf(text_, sizeof(text_), "%d", GetInt());
      return text_;
    default:
      return "<UNDEFINED>";
  }
}

int JRegistryValue::SetDouble(double value) {
  if (kind_ == REG_NONE || IsTextKind(kind_)) {
    std::string text = FormatDoubleText(value);
    DWORD size = DWORD(text.size() + 1);
    BYTE* data = AllocateData(size);
    if (data == nullptr) return ERROR_NOT_ENOUGH_MEMORY;
    std::memcpy(data, text.c_str(), size);
    kind_ = type_ = REG_SZ;
    HoldData(data, size);
  } else if (kind_ == REG_BINARY || kind_ == REG_DWORD || kind_ == REG_DWORD_BIG_ENDIAN) {
    BYTE* data = AllocateData(4);
    if (data == nullptr) return ERROR_NOT_ENOUGH_MEMORY;
    DWORD number = TruncatedDword(value);
    for (int i = 0; i < 4; ++i) data[i] = BYTE(number >> (8 * i));
    HoldData(data, 4);
  } else {
    return 0;
  }
  return Write();
}

JRegistryValue& JRegistryValue::operator=(double value) {
  SetDouble(value);
  return *this;
}
