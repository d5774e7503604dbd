// RenderCacheBase: the IUnknown-only base of RenderCache. QueryInterface
// answers IUnknown alone; the count is a plain one (a cache is used on one
// thread at a time).
#pragma once

#include "platform/com_object.h"

// Written into the count and the word after it when a cache is destroyed,
// so that a stale pointer to one shows what it points at.
constexpr ULONG kDestroyedCacheMark = 0xDEADDEADu;

class RenderCacheBase : public IUnknown {
 public:
  RenderCacheBase(const RenderCacheBase&) = delete;
  RenderCacheBase& operator=(const RenderCacheBase&) = delete;

  // IID_IUnknown: AddRef and *ppv := the object; any other id: E_NOINTERFACE
  // and *ppv untouched. E_POINTER for a NULL ppv.
  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  ULONG AddRef() override;
  // At 0 the object is destroyed as its most derived type and deleted.
  ULONG Release() override;

  ULONG refCount() const { return refs_.Value(); }

 protected:
  // Count 1, word 0.
  RenderCacheBase();
  // Runs last in the destruction of every cache.
  virtual ~RenderCacheBase();

 private:
  RefCount<PlainCount, 1> refs_;
  ULONG word_;
};
