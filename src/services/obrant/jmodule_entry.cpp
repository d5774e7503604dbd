/*
 * Holds one server module's path, its handle once loaded and its class-object entry point; the
 * destructor clears the entry point and releases the module and any path that the entry owns,
 * while SetPath gives an entry without a path its own copy.
 */
#include "services/obrant/jmodule_entry.h"

#include <cstring>

#include "services/obrant/divere3v/c_heap.h"

JModuleEntry::JModuleEntry() : module(nullptr), locked(0), ownsPath(0), path(nullptr), getClassObject(nullptr) {}

JModuleEntry::JModuleEntry(const char* borrowedPath)
    : module(nullptr), locked(0), ownsPath(0), path(const_cast<char*>(borrowedPath)), getClassObject(nullptr) {}

JModuleEntry::~JModuleEntry() {
  getClassObject = nullptr;
  // Only a copy made by SetPath is freed; a borrowed lookup key stays with its caller.
  if (ownsPath) CHeapFree(path);
  path = nullptr;
  if (module != nullptr) FreeLibrary(module);
  module = nullptr;
}

HRESULT JModuleEntry::SetPath(const char* newPath) {
  if (path != nullptr) return E_UNEXPECTED;
  if (newPath == nullptr || *newPath == 0) return E_INVALIDARG;
  const size_t size = std::strlen(newPath) + 1;
  char* copy = static_cast<char*>(CHeapAlloc(size));
  if (copy == nullptr) return E_OUTOFMEMORY;
  std::memcpy(copy, newPath, size);
  path = copy;
  ownsPath = 1;
  return S_OK;
}
