// One module of the class cache: a server module's path, its handle once
// loaded and its DllGetClassObject.
#pragma once

#include "platform/module.h"

struct JModuleEntry {
  HMODULE module;  // NULL until loaded
  // 1 once the module was loaded for a class lookup; such modules survive a
  // partial release of the cache.
  BOOL locked;
  BOOL ownsPath;  // 1 when path was copied by the entry
  // Upper-cased, so that the byte comparison of the module table ignores
  // case; the module table's key.
  char* path;
  FARPROC getClassObject;  // looked up on demand

  JModuleEntry();
  // A lookup key: the path is borrowed, not copied.
  explicit JModuleEntry(const char* borrowedPath);
  // Frees an owned path and a loaded module.
  ~JModuleEntry();
  JModuleEntry(const JModuleEntry&) = delete;
  JModuleEntry& operator=(const JModuleEntry&) = delete;

  // E_UNEXPECTED when a path is set, E_INVALIDARG for a NULL or empty path,
  // E_OUTOFMEMORY when the copy cannot be made; S_OK.
  HRESULT SetPath(const char* newPath);
};
