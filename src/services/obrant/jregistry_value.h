// One registry value with a typed default: opened, read and written through
// the platform's registry for the lifetime of one reader call.
#pragma once

#include "platform/registry.h"

class JRegistryValue {
 public:
  // flags
  static const DWORD kCloseAfterAccess = 0x1;  // close the key after each read or write
  static const DWORD kReadOnce = 0x2;          // once loaded, later reads do nothing
  // modes
  static const DWORD kModeCreate = 0;         // create the key; write the default when the value is missing
  static const DWORD kModeOpenExisting = 2;  // open an existing key only; reading never writes

  // The default is copied as registry data of the type that the typed
  // constructors set; these two hold it as REG_BINARY. NULL holds 8 zero bytes.
  JRegistryValue(HKEY root, const char* keyPath, const char* valueName, DWORD flags, const void* defaultData,
                 DWORD size, DWORD mode);
  // fullPath is "ROOT/key/path/value", with '/' or '\' alike; the root name
  // is matched without regard to case, and any other name opens nothing.
  JRegistryValue(const char* fullPath, DWORD flags, const void* defaultData, DWORD size, DWORD mode);
  JRegistryValue(const char* fullPath, DWORD defaultValue, DWORD mode, DWORD flags);
  JRegistryValue(const char* fullPath, double defaultValue, DWORD mode, DWORD flags);
  JRegistryValue(const char* fullPath, const char* defaultText, DWORD mode, DWORD flags);
  ~JRegistryValue();
  JRegistryValue(const JRegistryValue&) = delete;
  JRegistryValue& operator=(const JRegistryValue&) = delete;

  // These return Win32 error codes.
  LONG OpenKey();
  void CloseKey();
  LONG Read();
  LONG Write();
  void SetKindFromType();

  // Each getter reads first and ignores the result: a value that cannot be
  // read gives the default.
  int GetInt();
  double GetDouble();
  // Valid until the next call on this object or its end.
  const char* GetText();
  int SetDouble(double value);
  JRegistryValue& operator=(double value);

  // 1 when the read made by the constructor succeeded.
  int IsLoaded() const { return loaded_; }
  // Memory ran out for the default, the key's names or the value read last:
  // what the getters give is then no answer of the registry's.
  bool RanOutOfMemory() const { return outOfMemory_; }

 private:
  void Init(HKEY root, const char* keyPath, const char* valueName, DWORD flags, const void* defaultData,
            DWORD size, DWORD mode);
  void InitFromPath(const char* fullPath, DWORD flags, const void* defaultData, DWORD size, DWORD mode);
  void HoldData(BYTE* data, DWORD size);
  // Closes the key and frees the names and the data.
  void ReleaseAll();
  DWORD FirstDword() const;

  int loaded_ = 0;
  HKEY key_ = nullptr;
  HKEY root_ = nullptr;
  char* keyPath_ = nullptr;
  char* valueName_ = nullptr;
  DWORD type_ = REG_BINARY;
  // The held data, followed by two zero bytes that size_ does not count, so
  // that a stored text without its terminator still ends inside the buffer.
  BYTE* data_ = nullptr;
  DWORD size_ = 0;
  char text_[64] = {};
  DWORD flags_ = 0;
  DWORD kind_ = REG_BINARY;
  DWORD mode_ = kModeOpenExisting;
  bool outOfMemory_ = false;
};
