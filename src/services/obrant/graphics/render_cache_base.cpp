#include "services/obrant/graphics/render_cache_base.h"

RenderCacheBase::RenderCacheBase() : word_(0) {}

RenderCacheBase::~RenderCacheBase() {
  refs_.Mark(kDestroyedCacheMark);
  word_ = kDestroyedCacheMark;
}

HRESULT RenderCacheBase::QueryInterface(REFIID riid, void** ppv) {
  static const ComInterfaceEntry kInterfaces[] = {
      InterfaceEntry<RenderCacheBase, IUnknown>(IID_IUnknown),
      {nullptr, 0},
  };
  // The cache's callers keep what their out-pointer held when it answers no
  // other interface.
  return QueryInterfaceFromTable(this, kInterfaces, riid, ppv, kQueryKeepOutOnFailure);
}

ULONG RenderCacheBase::AddRef() { return refs_.AddRef(); }

ULONG RenderCacheBase::Release() {
  return refs_.Release([this] { delete this; });
}
