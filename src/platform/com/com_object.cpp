/*
 * Looks riid up in a class's interface table and returns the pointer at that entry's offset from
 * the object, AddRef'd through that interface or, with kQueryCountOnFirstEntry, through the
 * table's first entry.
 */
#include "platform/com_object.h"

HRESULT QueryInterfaceFromTable(void* object, const ComInterfaceEntry* table, REFIID riid, void** ppv,
                                DWORD options) {
  if (ppv == nullptr) return E_POINTER;
  const bool keepOut = (options & kQueryKeepOutOnFailure) != 0;
  if (!keepOut) *ppv = nullptr;
  if (object == nullptr || table == nullptr || table[0].iid == nullptr) return E_NOINTERFACE;
  // IUnknown resolves to the first entry without scanning, so every IUnknown query on one object
  // gives the same pointer.
  const ComInterfaceEntry* found = riid == IID_IUnknown ? &table[0] : nullptr;
  for (const ComInterfaceEntry* entry = table; found == nullptr && entry->iid != nullptr; ++entry) {
    if (*entry->iid == riid) found = entry;
  }
  if (found == nullptr) return E_NOINTERFACE;
  void* face = static_cast<char*>(object) + found->offset;
  // By default through the interface itself, so that an aggregated object's
  // reference goes to its outer object.
  const ComInterfaceEntry& counter = (options & kQueryCountOnFirstEntry) != 0 ? table[0] : *found;
  reinterpret_cast<IUnknown*>(static_cast<char*>(object) + counter.offset)->AddRef();
  *ppv = face;
  return S_OK;
}
