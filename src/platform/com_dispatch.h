// IDispatch of a dual interface from the type information of its registered
// type library: what a served class's four IDispatch operations call.
#pragma once

#include "platform/export.h"
#include "platform/typelib.h"

VNF_PLATFORM_BEGIN_EXPORTS

// The type information of one interface, loaded with LoadRegTypeLib on
// first use and kept until Clear. Until the library is registered every
// operation fails with LoadRegTypeLib's error; once loaded, it stays loaded.
// The cache may be filled from several threads at once.
class RegisteredTypeInfo {
 public:
  // lcid is the library's own locale: the callers' locales all get the one
  // description it holds.
  constexpr RegisteredTypeInfo(const GUID& libid, WORD major, WORD minor, LCID lcid, const IID& iid)
      : libid_(&libid), iid_(&iid), major_(major), minor_(minor), lcid_(lcid) {}
  RegisteredTypeInfo(const RegisteredTypeInfo&) = delete;
  RegisteredTypeInfo& operator=(const RegisteredTypeInfo&) = delete;

  // *info AddRef'd.
  HRESULT Get(ITypeInfo** info);
  // Releases the kept type information (the module's teardown).
  void Clear();

  // The IDispatch operations, instance being the interface's pointer.
  // GetTypeInfoCount gives 1; GetTypeInfo index 0 only (DISP_E_BADINDEX);
  // riid must be IID_NULL (DISP_E_UNKNOWNINTERFACE).
  HRESULT GetTypeInfoCount(UINT* pctinfo);
  HRESULT GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo);
  HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid, DISPID* rgDispId);
  HRESULT Invoke(void* instance, DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags, DISPPARAMS* pDispParams,
                 VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr);

 private:
  const GUID* libid_;
  const IID* iid_;
  WORD major_;
  WORD minor_;
  LCID lcid_;
  ITypeInfo* info_ = nullptr;
};

VNF_PLATFORM_END_EXPORTS
