#include "services/obrant/jclass_entry.h"

#include "platform/system.h"

JClassEntry::JClassEntry(REFCLSID clsid, JModuleEntry* moduleEntry)
    : classId(clsid), classObject(nullptr), module(moduleEntry) {}

JClassEntry::~JClassEntry() { SetClassObject(nullptr); }

HRESULT JClassEntry::GetClassObject(IUnknown** out) {
  if (out == nullptr) return E_INVALIDARG;
  *out = nullptr;
  if (classObject == nullptr) return E_UNEXPECTED;
  return classObject->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(out));
}

HRESULT JClassEntry::SetClassObject(IClassFactory* factory) {
  // The new factory is taken before the old one is given back, so that
  // setting the factory already held never releases it to nothing.
  if (factory != nullptr) {
    factory->LockServer(TRUE);
    factory->AddRef();
  }
  IClassFactory* previous = classObject;
  classObject = factory;
  if (!IsBadReadPtr(previous, sizeof(void*))) {
    previous->LockServer(FALSE);
    previous->Release();
  }
  return S_OK;
}
