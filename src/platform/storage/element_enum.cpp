/*
 * Implements the IEnumSTATSTG over a fixed list of child ids. Create copies the list, and each
 * later call takes the file's mutex and checks the generation before it reads the directory. Next
 * and Skip walk the list from next_ and pass over ids whose elements have since been destroyed.
 * Clone copies both the list and the position.
 */
#include "platform/storage/element_enum.h"

#include <new>

#include "platform/com_object.h"

namespace cfb {

HRESULT ElementEnum::Create(CompoundFile* file, const std::vector<uint32_t>& ids, bool damaged, IEnumSTATSTG** out) {
  // The generation is taken now, so after a revert or close every call on this enumerator answers
  // STG_E_REVERTED.
  ElementEnum* walker = new (std::nothrow) ElementEnum(file, file->Generation(), damaged);
  if (walker == nullptr) return STG_E_INSUFFICIENTMEMORY;
  try {
    // The vector copy may throw; the walker has not been handed out yet, so it is deleted
    // directly.
    walker->ids_ = ids;
  } catch (const std::bad_alloc&) {
    delete walker;
    return STG_E_INSUFFICIENTMEMORY;
  }
  *out = walker;
  return S_OK;
}

HRESULT ElementEnum::QueryInterface(REFIID riid, void** ppv) {
  static const ComInterfaceEntry kInterfaces[] = {
      InterfaceEntry<ElementEnum, IEnumSTATSTG>(IID_IEnumSTATSTG),
      {nullptr, 0},
  };
  return QueryInterfaceFromTable(this, kInterfaces, riid, ppv);
}

ULONG ElementEnum::AddRef() { return refs_.AddRef(); }

ULONG ElementEnum::Release() {
  return refs_.Release([this] { delete this; });
}

HRESULT ElementEnum::Next(ULONG celt, STATSTG* rgelt, ULONG* pceltFetched) {
  if (pceltFetched != nullptr) *pceltFetched = 0;
  if (rgelt == nullptr) return STG_E_INVALIDPOINTER;
  if (celt > 1 && pceltFetched == nullptr) return STG_E_INVALIDPARAMETER;
  std::lock_guard<std::mutex> lock(file_->Mutex());
  if (!file_->Current(generation_)) return STG_E_REVERTED;
  const CfbDirectory& directory = file_->Directory();
  ULONG fetched = 0;
  while (fetched < celt && next_ < ids_.size()) {
    uint32_t id = ids_[next_];
    // Destroyed elements and the root do not count toward celt, so next_ may move further than
    // fetched.
    if (!directory.Valid(id) || directory.Entry(id).type == kRoot) {
      ++next_;
      continue;
    }
    HRESULT hr = FillStatFromEntry(directory.Entry(id), 0, STATFLAG_DEFAULT, &rgelt[fetched]);
    if (FAILED(hr)) {
      // Names copied earlier in this call are freed, so a failed Next leaves the caller nothing to
      // free.
      for (ULONG i = 0; i < fetched; ++i) {
        CoTaskMemFree(rgelt[i].pwcsName);
        rgelt[i].pwcsName = nullptr;
      }
      return hr;
    }
    ++next_;
    ++fetched;
  }
  if (pceltFetched != nullptr) *pceltFetched = fetched;
  // Example: celt 3 with two children left fetches 2, sets *pceltFetched to 2, and answers
  // S_FALSE, or STG_E_DOCFILECORRUPT when the storage is damaged.
  return fetched == celt ? S_OK : EndResult();
}

HRESULT ElementEnum::Skip(ULONG celt) {
  std::lock_guard<std::mutex> lock(file_->Mutex());
  if (!file_->Current(generation_)) return STG_E_REVERTED;
  const CfbDirectory& directory = file_->Directory();
  ULONG skipped = 0;
  while (skipped < celt && next_ < ids_.size()) {
    // Only ids still valid count as skipped.
    if (directory.Valid(ids_[next_])) ++skipped;
    ++next_;
  }
  return skipped == celt ? S_OK : EndResult();
}

HRESULT ElementEnum::Reset() {
  std::lock_guard<std::mutex> lock(file_->Mutex());
  if (!file_->Current(generation_)) return STG_E_REVERTED;
  next_ = 0;
  return S_OK;
}

HRESULT ElementEnum::Clone(IEnumSTATSTG** ppenum) {
  if (ppenum == nullptr) return STG_E_INVALIDPOINTER;
  *ppenum = nullptr;
  std::lock_guard<std::mutex> lock(file_->Mutex());
  if (!file_->Current(generation_)) return STG_E_REVERTED;
  IEnumSTATSTG* copy = nullptr;
  HRESULT hr = Create(file_.Get(), ids_, damaged_, &copy);
  if (FAILED(hr)) return hr;
  static_cast<ElementEnum*>(copy)->generation_ = generation_;
  // The clone goes on from the same place in the same list.
  static_cast<ElementEnum*>(copy)->next_ = next_;
  *ppenum = copy;
  return S_OK;
}

}  // namespace cfb
