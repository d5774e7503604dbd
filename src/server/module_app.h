// The module's application object and the objects it sets up: the COM
// module that serves the object map, and the module state that every export
// and interface method makes current.
#pragma once

#include "platform/com_dispatch.h"
#include "platform/com_module.h"
#include "platform/module_state.h"

// Holds no data of its own. InitInstance initialises the COM module with
// ObjectMap, the module's instance handle and LIBID_VNFACETLib;
// ExitInstance terminates it, releasing the cached class objects.
class ModuleApp final : public ApplicationObject {
 public:
  BOOL InitInstance() override;
  int ExitInstance() override;
};

// The type information of the two interfaces, kept until the module's
// teardown.
RegisteredTypeInfo& FacetReaderTypeInfo();
RegisteredTypeInfo& StyleLibraryTypeInfo();

ComModule& VNFacetModule();
ModuleState* VNFacetModuleState();
ModuleApp& VNFacetApp();

// The four IDispatch operations of a served dual interface, answered from
// the type information the module registered for it (TypeInfo), with the
// module state made current. Late-bound calls fail with LoadRegTypeLib's
// error until the type library is registered.
template <class Interface, RegisteredTypeInfo& (*TypeInfo)()>
class ServedDispatch : public Interface {
 public:
  HRESULT GetTypeInfoCount(UINT* pctinfo) override {
    const ModuleStateScope state(VNFacetModuleState());
    return TypeInfo().GetTypeInfoCount(pctinfo);
  }
  HRESULT GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) override {
    const ModuleStateScope state(VNFacetModuleState());
    return TypeInfo().GetTypeInfo(iTInfo, lcid, ppTInfo);
  }
  HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid, DISPID* rgDispId) override {
    const ModuleStateScope state(VNFacetModuleState());
    return TypeInfo().GetIDsOfNames(riid, rgszNames, cNames, lcid, rgDispId);
  }
  HRESULT Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags, DISPPARAMS* pDispParams,
                 VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) override {
    const ModuleStateScope state(VNFacetModuleState());
    return TypeInfo().Invoke(static_cast<Interface*>(this), dispIdMember, riid, lcid, wFlags, pDispParams, pVarResult,
                             pExcepInfo, puArgErr);
  }
};
