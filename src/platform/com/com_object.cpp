#include "platform/com_object.h"

HRESULT QueryInterfaceFromTable(void* object, const ComInterfaceEntry* table, REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  if (object == nullptr || table == nullptr || table[0].iid == nullptr) return E_NOINTERFACE;
  const ComInterfaceEntry* found = riid == IID_IUnknown ? &table[0] : nullptr;
  for (const ComInterfaceEntry* entry = table; found == nullptr && entry->iid != nullptr; ++entry) {
    if (*entry->iid == riid) found = entry;
  }
  if (found == nullptr) return E_NOINTERFACE;
  IUnknown* face = reinterpret_cast<IUnknown*>(static_cast<char*>(object) + found->offset);
  // Through the interface itself, so that an aggregated object's reference
  // goes to its outer object.
  face->AddRef();
  *ppv = face;
  return S_OK;
}
