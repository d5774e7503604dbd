// A small dual interface, its type library and an object that implements it,
// for the type-library and IDispatch tests.
#pragma once

#include <string>
#include <vector>

#include "platform/typelib.h"

constexpr GUID kTestLibId = {0x6d1a2b3c, 0x4e5f, 0x4a6b, {0x8c, 0x9d, 0x0e, 0x1f, 0x2a, 0x3b, 0x4c, 0x01}};
constexpr IID IID_ITestCalc = {0x6d1a2b3c, 0x4e5f, 0x4a6b, {0x8c, 0x9d, 0x0e, 0x1f, 0x2a, 0x3b, 0x4c, 0x02}};
constexpr CLSID kTestCalcClass = {0x6d1a2b3c, 0x4e5f, 0x4a6b, {0x8c, 0x9d, 0x0e, 0x1f, 0x2a, 0x3b, 0x4c, 0x03}};

// DISPIDs 1 to 6 in this order (Name's getter and putter share 2).
struct ITestCalc : IDispatch {
  // [out, retval] sum
  virtual HRESULT Add(LONG a, LONG b, LONG* sum) = 0;
  virtual HRESULT get_Name(BSTR* name) = 0;
  virtual HRESULT put_Name(BSTR name) = 0;
  // Like a strip reader: count values into values (made when it holds no
  // array), count into written, and count doubles into extra when extra is
  // VT_ARRAY | VT_R8 or its VT_BYREF form; extra's type is remembered.
  virtual HRESULT Fill(LONG count, LONG* written, SAFEARRAY** values, VARIANT* extra) = 0;
  // Returns code.
  virtual HRESULT Fail(LONG code) = 0;
  // [out] twice each; scale by factor.
  virtual HRESULT Scale(DOUBLE factor, FLOAT half, VARIANT_BOOL flag, SHORT* doubledHalf, DOUBLE* scaled) = 0;
  // [out] int: 6.
  virtual HRESULT Count(INT* count) = 0;
};

// The library "TestCalcLib" 1.0, locale 0x409: coclass TestCalc, then
// interface ITestCalc (dual, derived from IDispatch).
std::vector<BYTE> TestTypeLibraryImage();
TypeLibDescription TestTypeLibraryDescription();

// Implements ITestCalc; its IDispatch goes through DispInvoke over the type
// info it is given.
class TestCalc final : public ITestCalc {
 public:
  explicit TestCalc(ITypeInfo* typeInfo) : typeInfo_(typeInfo) {
    if (typeInfo_ != nullptr) typeInfo_->AddRef();
  }
  ~TestCalc() {
    if (typeInfo_ != nullptr) typeInfo_->Release();
    SysFreeString(name_);
  }

  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  ULONG AddRef() override { return ++references_; }
  ULONG Release() override { return --references_; }
  HRESULT GetTypeInfoCount(UINT* count) override;
  HRESULT GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) override;
  HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) override;
  HRESULT Invoke(DISPID member, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                 EXCEPINFO* excepInfo, UINT* argErr) override;

  HRESULT Add(LONG a, LONG b, LONG* sum) override;
  HRESULT get_Name(BSTR* name) override;
  HRESULT put_Name(BSTR name) override;
  HRESULT Fill(LONG count, LONG* written, SAFEARRAY** values, VARIANT* extra) override;
  HRESULT Fail(LONG code) override { return code; }
  HRESULT Scale(DOUBLE factor, FLOAT half, VARIANT_BOOL flag, SHORT* doubledHalf, DOUBLE* scaled) override;
  HRESULT Count(INT* count) override {
    if (count == nullptr) return E_POINTER;
    *count = 6;
    return S_OK;
  }

  ULONG references() const { return references_; }
  VARTYPE lastExtraType() const { return lastExtraType_; }
  VARIANT_BOOL lastFlag() const { return lastFlag_; }

 private:
  ITypeInfo* typeInfo_;
  ULONG references_ = 1;
  BSTR name_ = nullptr;
  VARTYPE lastExtraType_ = 0xFFFF;
  VARIANT_BOOL lastFlag_ = 0;
};
