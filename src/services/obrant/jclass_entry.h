// One class of the class cache: its class id, the module that serves it and,
// when cached, its class factory.
#pragma once

#include "platform/com.h"

struct JModuleEntry;

struct JClassEntry {
  // The class table's key: it starts the entry.
  CLSID classId;
  // Held with LockServer(TRUE) and one reference; NULL when not cached.
  IClassFactory* classObject;
  // Not owned: module entries belong to the module table.
  JModuleEntry* module;

  JClassEntry(REFCLSID clsid, JModuleEntry* moduleEntry);
  // Gives back the cached factory.
  ~JClassEntry();
  JClassEntry(const JClassEntry&) = delete;
  JClassEntry& operator=(const JClassEntry&) = delete;

  // The cached factory's IUnknown. E_INVALIDARG for a NULL out, E_UNEXPECTED
  // when no factory is cached.
  HRESULT GetClassObject(IUnknown** out);
  // Caches factory (NULL clears the cache), locking its server; a factory
  // held before is unlocked and released. S_OK.
  HRESULT SetClassObject(IClassFactory* factory);
};
