/*
 * Serves IDispatch from a registered type library by loading one interface's type description on
 * first use and keeping it in info_. Get is the only way to reach that kept copy: GetTypeInfo,
 * GetIDsOfNames and Invoke each call Get, then hand the result to DispGetIDsOfNames or DispInvoke,
 * which forward to the ITypeInfo methods. Clear releases the kept copy, so the next Get loads it
 * again.
 */
#include "platform/com_dispatch.h"

#include "platform/com_object.h"

HRESULT RegisteredTypeInfo::Get(ITypeInfo** info) {
  if (info == nullptr) return E_POINTER;
  *info = nullptr;
  ITypeInfo* kept = __atomic_load_n(&info_, __ATOMIC_ACQUIRE);
  if (kept == nullptr) {
    ComRef<ITypeLib> lib;
    HRESULT hr = LoadRegTypeLib(*libid_, major_, minor_, lcid_, lib.Out());
    if (FAILED(hr)) return hr;
    ITypeInfo* loaded = nullptr;
    hr = lib->GetTypeInfoOfGuid(*iid_, &loaded);
    if (FAILED(hr)) return hr;
    ITypeInfo* expected = nullptr;
    // Two threads may both load a copy. The compare-exchange keeps whichever copy is stored first;
    // the other thread releases its own copy and uses the stored one.
    if (__atomic_compare_exchange_n(&info_, &expected, loaded, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)) {
      kept = loaded;
    } else {
      // Another thread kept its copy first.
      loaded->Release();
      kept = expected;
    }
  }
  // info_ keeps its own reference, so the caller gets an extra reference that it must release.
  kept->AddRef();
  *info = kept;
  return S_OK;
}

void RegisteredTypeInfo::Clear() {
  ITypeInfo* kept = __atomic_exchange_n(&info_, nullptr, __ATOMIC_ACQ_REL);
  if (kept != nullptr) kept->Release();
}

HRESULT RegisteredTypeInfo::GetTypeInfoCount(UINT* pctinfo) {
  if (pctinfo == nullptr) return E_POINTER;
  *pctinfo = 1;
  return S_OK;
}

HRESULT RegisteredTypeInfo::GetTypeInfo(UINT iTInfo, LCID, ITypeInfo** ppTInfo) {
  if (ppTInfo == nullptr) return E_POINTER;
  *ppTInfo = nullptr;
  if (iTInfo != 0) return DISP_E_BADINDEX;
  return Get(ppTInfo);
}

HRESULT RegisteredTypeInfo::GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID, DISPID* rgDispId) {
  if (riid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
  ComRef<ITypeInfo> info;
  const HRESULT hr = Get(info.Out());
  if (FAILED(hr)) return hr;
  return DispGetIDsOfNames(info.Get(), rgszNames, cNames, rgDispId);
}

HRESULT RegisteredTypeInfo::Invoke(void* instance, DISPID dispIdMember, REFIID riid, LCID, WORD wFlags,
                                   DISPPARAMS* pDispParams, VARIANT* pVarResult, EXCEPINFO* pExcepInfo,
                                   UINT* puArgErr) {
  if (riid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
  ComRef<ITypeInfo> info;
  const HRESULT hr = Get(info.Out());
  if (FAILED(hr)) return hr;
  return DispInvoke(instance, info.Get(), dispIdMember, wFlags, pDispParams, pVarResult, pExcepInfo, puArgErr);
}
