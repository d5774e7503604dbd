/*
 * Implements VariantInit, VariantClear and VariantCopy on top of a check that a VARTYPE is one the
 * variant may hold. Clearing releases what a variant without VT_BYREF owns (its safe array, BSTR
 * or interface reference) and then resets it to VT_EMPTY. Copying validates the source, clears the
 * destination, then duplicates arrays and BSTRs, adds a reference to interfaces and copies every
 * other value as raw bits. By-reference variants own nothing, so they are only reset or have their
 * pointer copied.
 */
#include <cstring>

#include "platform/automation.h"

namespace {

// The types a variant may hold: the base types alone, as arrays and by
// reference. VT_EMPTY and VT_NULL exist only alone, a plain VT_VARIANT never.
bool IsValidVariantType(VARTYPE vt) {
  // VT_ARRAY|VT_I4 splits into base VT_I4 and modifiers VT_ARRAY; any other modifier bit, such as
  // VT_VECTOR, is rejected at once.
  const VARTYPE base = vt & VT_TYPEMASK;
  const VARTYPE modifiers = vt & ~VT_TYPEMASK;
  if (modifiers != 0 && modifiers != VT_ARRAY && modifiers != VT_BYREF && modifiers != (VT_ARRAY | VT_BYREF))
    return false;
  switch (base) {
    case VT_EMPTY:
    case VT_NULL:
      return modifiers == 0;
    case VT_VARIANT:
      return modifiers != 0;
    case VT_I2:
    case VT_I4:
    case VT_R4:
    case VT_R8:
    case VT_BSTR:
    case VT_DISPATCH:
    case VT_ERROR:
    case VT_BOOL:
    case VT_UNKNOWN:
    case VT_I1:
    case VT_UI1:
    case VT_UI2:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
      return true;
    default:
      return false;
  }
}

}  // namespace

void VariantInit(VARIANTARG* pvarg) {
  // Only the type and reserved words are set; the value union keeps whatever it held.
  if (pvarg == nullptr) return;
  pvarg->vt = VT_EMPTY;
  pvarg->wReserved1 = pvarg->wReserved2 = pvarg->wReserved3 = 0;
}

HRESULT VariantClear(VARIANTARG* pvarg) {
  if (pvarg == nullptr) return E_INVALIDARG;
  // An invalid type is reported without touching the variant, and a failed SafeArrayDestroy also
  // leaves its type and array in place.
  if (!IsValidVariantType(pvarg->vt)) return DISP_E_BADVARTYPE;
  if ((pvarg->vt & VT_BYREF) == 0) {
    if (pvarg->vt & VT_ARRAY) {
      const HRESULT hr = SafeArrayDestroy(pvarg->parray);
      if (FAILED(hr)) return hr;
    } else if (pvarg->vt == VT_BSTR) {
      SysFreeString(pvarg->bstrVal);
    } else if (pvarg->vt == VT_UNKNOWN) {
      if (pvarg->punkVal != nullptr) pvarg->punkVal->Release();
    } else if (pvarg->vt == VT_DISPATCH) {
      if (pvarg->pdispVal != nullptr) pvarg->pdispVal->Release();
    }
  }
  VariantInit(pvarg);
  return S_OK;
}

HRESULT VariantCopy(VARIANTARG* pvargDest, const VARIANTARG* pvargSrc) {
  if (pvargDest == nullptr || pvargSrc == nullptr) return E_INVALIDARG;
  // Copying a variant onto itself must return before the clear, which would otherwise free the
  // source's own data.
  if (pvargDest == pvargSrc) return S_OK;
  if (!IsValidVariantType(pvargSrc->vt)) return DISP_E_BADVARTYPE;
  // From here a failed copy leaves the destination cleared to VT_EMPTY rather than holding its old
  // value.
  HRESULT hr = VariantClear(pvargDest);
  if (FAILED(hr)) return hr;
  const VARTYPE vt = pvargSrc->vt;
  if ((vt & VT_BYREF) == 0 && (vt & VT_ARRAY) != 0) {
    SAFEARRAY* copy = nullptr;
    hr = SafeArrayCopy(pvargSrc->parray, &copy);
    if (FAILED(hr)) return hr;
    pvargDest->parray = copy;
  } else if (vt == VT_BSTR) {
    BSTR text = pvargSrc->bstrVal;
    BSTR copy = nullptr;
    if (text != nullptr) {
      // Copying by byte length keeps embedded zeros and odd byte counts; a null BSTR stays null.
      copy = SysAllocStringByteLen(reinterpret_cast<const char*>(text), SysStringByteLen(text));
      if (copy == nullptr) return E_OUTOFMEMORY;
    }
    pvargDest->bstrVal = copy;
  } else {
    // Every other value, by-reference pointers included, is copied as the whole 8-byte union;
    // interfaces gain a reference for their new owner.
    std::memcpy(&pvargDest->llVal, &pvargSrc->llVal, sizeof(pvargDest->llVal));
    if (vt == VT_UNKNOWN && pvargDest->punkVal != nullptr) pvargDest->punkVal->AddRef();
    if (vt == VT_DISPATCH && pvargDest->pdispVal != nullptr) pvargDest->pdispVal->AddRef();
  }
  pvargDest->vt = vt;
  return S_OK;
}
