/*
 * Describes the ITestCalc type library as constant tables (types, parameters, functions, one
 * coclass and one interface) and turns that description into a binary image with
 * CreateTypeLibImage. TestCalc implements ITestCalc directly. Its IDispatch side answers name
 * lookups and calls through DispGetIDsOfNames and DispInvoke over the type info it holds, so the
 * tables here must agree with the interface's signatures. Its AddRef and Release only count, so
 * whoever makes a TestCalc also destroys it.
 */
#include "tests/support/test_type_library.h"

#include "platform/com.h"

namespace {

const TypeLibType kLong = {{VT_I4}, 0};
// A type lists its VARTYPEs from the outermost, so {VT_PTR, VT_I4} is the LONG* that Add's sum and
// Fill's written take.
const TypeLibType kLongPtr = {{VT_PTR, VT_I4}, 0};
const TypeLibType kBstr = {{VT_BSTR}, 0};
const TypeLibType kBstrPtr = {{VT_PTR, VT_BSTR}, 0};
const TypeLibType kHresult = {{VT_HRESULT}, 0};

// Since sum is out and retval, a dispatch caller gets the sum as the call's result and passes only
// a and b.
const TypeLibParameter kAddParams[] = {
    {u"a", PARAMFLAG_NONE, kLong}, {u"b", PARAMFLAG_NONE, kLong}, {u"sum", PARAMFLAG_FOUT | PARAMFLAG_FRETVAL, kLongPtr}};
const TypeLibParameter kGetNameParams[] = {{u"name", PARAMFLAG_FOUT | PARAMFLAG_FRETVAL, kBstrPtr}};
const TypeLibParameter kPutNameParams[] = {{u"name", PARAMFLAG_NONE, kBstr}};
// values is a pointer to a SAFEARRAY of doubles and extra a VARIANT*, matching TestCalc::Fill's
// SAFEARRAY** and VARIANT*.
const TypeLibParameter kFillParams[] = {{u"count", PARAMFLAG_NONE, kLong},
                                        {u"written", PARAMFLAG_NONE, kLongPtr},
                                        {u"values", PARAMFLAG_NONE, {{VT_PTR, VT_SAFEARRAY, VT_R8}, 0}},
                                        {u"extra", PARAMFLAG_NONE, {{VT_PTR, VT_VARIANT}, 0}}};
const TypeLibParameter kFailParams[] = {{u"code", PARAMFLAG_NONE, kLong}};
const TypeLibParameter kScaleParams[] = {{u"factor", PARAMFLAG_NONE, {{VT_R8}, 0}},
                                         {u"half", PARAMFLAG_NONE, {{VT_R4}, 0}},
                                         {u"flag", PARAMFLAG_NONE, {{VT_BOOL}, 0}},
                                         {u"doubledHalf", PARAMFLAG_FOUT, {{VT_PTR, VT_I2}, 0}},
                                         {u"scaled", PARAMFLAG_FOUT, {{VT_PTR, VT_R8}, 0}}};
const TypeLibParameter kCountParams[] = {{u"count", PARAMFLAG_FOUT, {{VT_PTR, VT_INT}, 0}}};

// Each entry's last field is the length of its parameter array. Name's getter and putter share
// DISPID 2 and are told apart only by their invoke kind.
const TypeLibFunction kFunctions[] = {
    {1, INVOKE_FUNC, u"Add", u"method Add", 0, 0, kHresult, kAddParams, 3},
    {2, INVOKE_PROPERTYGET, u"Name", u"property Name", 0, 0, kHresult, kGetNameParams, 1},
    {2, INVOKE_PROPERTYPUT, u"Name", u"property Name", 0, 0, kHresult, kPutNameParams, 1},
    {3, INVOKE_FUNC, u"Fill", u"method Fill", 0, 0, kHresult, kFillParams, 4},
    {4, INVOKE_FUNC, u"Fail", nullptr, 0, 0, kHresult, kFailParams, 1},
    {5, INVOKE_FUNC, u"Scale", u"method Scale", 7, 0, kHresult, kScaleParams, 5},
    {6, INVOKE_FUNC, u"Count", u"method Count", 0, 0, kHresult, kCountParams, 1},
};

const TypeLibImplType kCoclassImpl[] = {{1, IMPLTYPEFLAG_FDEFAULT}};
const TypeLibImplType kInterfaceBase[] = {{HREFTYPE_IDISPATCH, 0}};

// The coclass comes first and the interface second; the count 2 in TestTypeLibraryDescription is
// this array's length.
const TypeLibTypeInfo kTypes[] = {
    {TKIND_COCLASS, kTestCalcClass, u"TestCalc", u"TestCalc Class", 0, TYPEFLAG_FCANCREATE, 0, 0, kCoclassImpl, 1,
     nullptr, 0},
    {TKIND_INTERFACE, IID_ITestCalc, u"ITestCalc", u"ITestCalc Interface", 0,
     TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION | TYPEFLAG_FDISPATCHABLE, 0, 0, kInterfaceBase, 1, kFunctions,
     UINT(sizeof kFunctions / sizeof kFunctions[0])},
};

}  // namespace

TypeLibDescription TestTypeLibraryDescription() {
  return {kTestLibId, 0x409, SYS_WIN32, 1, 0, 0, u"TestCalcLib", u"TestCalc 1.0 Type Library", 0, nullptr, kTypes, 2};
}

std::vector<BYTE> TestTypeLibraryImage() {
  const TypeLibDescription description = TestTypeLibraryDescription();
  BYTE* image = nullptr;
  DWORD size = 0;
  // When CreateTypeLibImage fails, an empty vector is returned. Otherwise the image is copied into
  // the vector and its buffer freed with CoTaskMemFree.
  if (FAILED(CreateTypeLibImage(&description, &image, &size))) return {};
  std::vector<BYTE> bytes(image, image + size);
  CoTaskMemFree(image);
  return bytes;
}

HRESULT TestCalc::QueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  // IUnknown, IDispatch and ITestCalc all get the same ITestCalc pointer, since ITestCalc derives
  // from IDispatch.
  if (riid != IID_IUnknown && riid != IID_IDispatch && riid != IID_ITestCalc) return E_NOINTERFACE;
  AddRef();
  *ppv = static_cast<ITestCalc*>(this);
  return S_OK;
}

HRESULT TestCalc::GetTypeInfoCount(UINT* count) {
  if (count == nullptr) return E_POINTER;
  *count = 1;
  return S_OK;
}

HRESULT TestCalc::GetTypeInfo(UINT index, LCID, ITypeInfo** info) {
  if (info == nullptr) return E_POINTER;
  *info = nullptr;
  // GetTypeInfoCount reports one type info, so 0 is the only valid index.
  if (index != 0) return DISP_E_BADINDEX;
  typeInfo_->AddRef();
  *info = typeInfo_;
  return S_OK;
}

HRESULT TestCalc::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
  return DispGetIDsOfNames(typeInfo_, names, count, ids);
}

HRESULT TestCalc::Invoke(DISPID member, REFIID riid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                         EXCEPINFO* excepInfo, UINT* argErr) {
  // IDispatch callers must pass IID_NULL; any other riid is refused before DispInvoke is reached.
  if (riid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
  return DispInvoke(static_cast<ITestCalc*>(this), typeInfo_, member, flags, params, result, excepInfo, argErr);
}

HRESULT TestCalc::Add(LONG a, LONG b, LONG* sum) {
  if (sum == nullptr) return E_POINTER;
  *sum = a + b;
  return S_OK;
}

HRESULT TestCalc::get_Name(BSTR* name) {
  if (name == nullptr) return E_POINTER;
  *name = SysAllocString(name_ != nullptr ? name_ : u"");
  return *name != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT TestCalc::put_Name(BSTR name) {
  SysFreeString(name_);
  // A null BSTR is stored as an empty string, so get_Name always has text to copy.
  name_ = SysAllocString(name != nullptr ? name : u"");
  return S_OK;
}

HRESULT TestCalc::Fill(LONG count, LONG* written, SAFEARRAY** values, VARIANT* extra) {
  if (written == nullptr || values == nullptr) return E_POINTER;
  if (count < 0) return E_INVALIDARG;
  // 0xFFFF stands for "no extra", which is also the value before any call.
  lastExtraType_ = extra != nullptr ? extra->vt : VARTYPE(0xFFFF);
  // Besides values, extra's own array is filled: parray for VT_ARRAY | VT_R8, or the array pparray
  // leads to for the VT_BYREF form.
  SAFEARRAY** targets[2] = {values, nullptr};
  if (extra != nullptr && extra->vt == (VT_ARRAY | VT_R8)) targets[1] = &extra->parray;
  if (extra != nullptr && extra->vt == (VT_BYREF | VT_ARRAY | VT_R8)) targets[1] = extra->pparray;
  for (SAFEARRAY** target : targets) {
    if (target == nullptr) continue;
    // An array the caller supplies is kept; only an empty slot gets a new vector of count doubles.
    if (*target == nullptr) *target = SafeArrayCreateVector(VT_R8, 0, ULONG(count));
    if (*target == nullptr) return E_OUTOFMEMORY;
    // Filling stops at the shorter of count and the array's length, so count 4 into a 2-element
    // array writes 0 and 0.5. written still reports 4.
    for (LONG i = 0; i < count && LONG(i) < LONG((*target)->rgsabound[0].cElements); ++i) {
      DOUBLE value = 0.5 * i;
      LONG index = i;
      SafeArrayPutElement(*target, &index, &value);
    }
  }
  *written = count;
  return S_OK;
}

HRESULT TestCalc::Scale(DOUBLE factor, FLOAT half, VARIANT_BOOL flag, SHORT* doubledHalf, DOUBLE* scaled) {
  if (doubledHalf == nullptr || scaled == nullptr) return E_POINTER;
  lastFlag_ = flag;
  *doubledHalf = SHORT(half * 2);
  *scaled = factor * 3;
  return S_OK;
}
