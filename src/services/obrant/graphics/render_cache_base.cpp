#include "services/obrant/graphics/render_cache_base.h"

RenderCacheBase::RenderCacheBase() : refCount_(1), word_(0) {}

RenderCacheBase::~RenderCacheBase() {
  refCount_ = kDestroyedCacheMark;
  word_ = kDestroyedCacheMark;
}

HRESULT RenderCacheBase::QueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  if (!IsEqualIID(riid, IID_IUnknown)) return E_NOINTERFACE;
  *ppv = static_cast<IUnknown*>(this);
  AddRef();
  return S_OK;
}

ULONG RenderCacheBase::AddRef() { return ++refCount_; }

ULONG RenderCacheBase::Release() {
  if (--refCount_ != 0) return refCount_;
  delete this;
  return 0;
}
