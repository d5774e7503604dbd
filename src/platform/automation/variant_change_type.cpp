// VariantChangeType: the coercions among the scalar variant types, text
// and the two interface types.
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "platform/automation.h"
#include "platform/text.h"

namespace {

bool IsInteger(VARTYPE vt) {
  switch (vt) {
    case VT_I1:
    case VT_UI1:
    case VT_I2:
    case VT_UI2:
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
      return true;
    default:
      return false;
  }
}

bool IsNumber(VARTYPE vt) { return IsInteger(vt) || vt == VT_R4 || vt == VT_R8 || vt == VT_BOOL || vt == VT_EMPTY; }

// A number read from a variant: exact for the integer types, a double for
// the floating ones.
struct Number {
  bool floating = false;
  LONGLONG integer = 0;
  double real = 0;
};

Number NumberOf(const VARIANT& v) {
  Number n;
  switch (v.vt) {
    case VT_I1: n.integer = v.cVal; break;
    case VT_UI1: n.integer = v.bVal; break;
    case VT_I2: n.integer = v.iVal; break;
    case VT_UI2: n.integer = v.uiVal; break;
    case VT_I4: n.integer = v.lVal; break;
    case VT_UI4: n.integer = v.ulVal; break;
    case VT_INT: n.integer = v.intVal; break;
    case VT_UINT: n.integer = v.uintVal; break;
    case VT_BOOL: n.integer = v.boolVal != 0 ? -1 : 0; break;
    case VT_R4:
      n.floating = true;
      n.real = v.fltVal;
      break;
    case VT_R8:
      n.floating = true;
      n.real = v.dblVal;
      break;
    default: break;
  }
  return n;
}

bool IsSpace(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

// Decimal text with optional sign, fraction and exponent, spaces around it.
HRESULT ParseNumber(BSTR text, Number* n) {
  const UINT length = SysStringLen(text);
  UINT begin = 0, end = length;
  while (begin < end && IsSpace(text[begin])) ++begin;
  while (end > begin && IsSpace(text[end - 1])) --end;
  std::string ascii;
  for (UINT i = begin; i < end; ++i) {
    if (text[i] > 0x7F) return DISP_E_TYPEMISMATCH;
    ascii.push_back(char(text[i]));
  }
  size_t i = 0;
  if (i < ascii.size() && (ascii[i] == '+' || ascii[i] == '-')) ++i;
  size_t digits = 0;
  while (i < ascii.size() && ascii[i] >= '0' && ascii[i] <= '9') ++i, ++digits;
  if (i < ascii.size() && ascii[i] == '.') {
    ++i;
    while (i < ascii.size() && ascii[i] >= '0' && ascii[i] <= '9') ++i, ++digits;
  }
  if (digits == 0) return DISP_E_TYPEMISMATCH;
  if (i < ascii.size() && (ascii[i] == 'e' || ascii[i] == 'E')) {
    ++i;
    if (i < ascii.size() && (ascii[i] == '+' || ascii[i] == '-')) ++i;
    size_t exponent = 0;
    while (i < ascii.size() && ascii[i] >= '0' && ascii[i] <= '9') ++i, ++exponent;
    if (exponent == 0) return DISP_E_TYPEMISMATCH;
  }
  if (i != ascii.size()) return DISP_E_TYPEMISMATCH;
  // from_chars takes no leading '+' and is independent of the C locale.
  const char* first = ascii.data() + (ascii[0] == '+' ? 1 : 0);
  double value = 0;
  const auto parsed = std::from_chars(first, ascii.data() + ascii.size(), value);
  if (parsed.ec == std::errc::result_out_of_range) return DISP_E_OVERFLOW;
  if (parsed.ec != std::errc()) return DISP_E_TYPEMISMATCH;
  n->floating = true;
  n->real = value;
  return S_OK;
}

bool SameTextNoCase(BSTR text, const char16_t* word) {
  const UINT length = SysStringLen(text);
  UINT i = 0;
  for (; i < length && word[i] != 0; ++i)
    if (towupper(text[i]) != towupper(word[i])) return false;
  return i == length && word[i] == 0;
}

template <typename T>
HRESULT Narrow(const Number& n, T* out) {
  if (n.floating) {
    // Halves round to even, as the default rounding mode does.
    const double rounded = std::nearbyint(n.real);
    if (!(rounded >= double(std::numeric_limits<T>::min()) && rounded <= double(std::numeric_limits<T>::max())))
      return DISP_E_OVERFLOW;
    *out = T(rounded);
    return S_OK;
  }
  if (n.integer < LONGLONG(std::numeric_limits<T>::min()) || n.integer > LONGLONG(std::numeric_limits<T>::max()))
    return DISP_E_OVERFLOW;
  *out = T(n.integer);
  return S_OK;
}

HRESULT ToNumber(const Number& n, VARTYPE vt, VARIANT* out) {
  switch (vt) {
    case VT_I1: return Narrow(n, &out->cVal);
    case VT_UI1: return Narrow(n, &out->bVal);
    case VT_I2: return Narrow(n, &out->iVal);
    case VT_UI2: return Narrow(n, &out->uiVal);
    case VT_I4: return Narrow(n, &out->lVal);
    case VT_UI4: return Narrow(n, &out->ulVal);
    case VT_INT: return Narrow(n, &out->intVal);
    case VT_UINT: return Narrow(n, &out->uintVal);
    case VT_R8: out->dblVal = n.floating ? n.real : double(n.integer); return S_OK;
    case VT_R4: {
      const double value = n.floating ? n.real : double(n.integer);
      if (std::isfinite(value) && std::fabs(value) > std::numeric_limits<float>::max()) return DISP_E_OVERFLOW;
      out->fltVal = float(value);
      return S_OK;
    }
    case VT_BOOL:
      out->boolVal = (n.floating ? n.real != 0 : n.integer != 0) ? VARIANT_TRUE : VARIANT_FALSE;
      return S_OK;
    default: return DISP_E_TYPEMISMATCH;
  }
}

HRESULT ToText(const VARIANT& v, USHORT flags, BSTR* out) {
  std::string text;
  if (v.vt == VT_BOOL) {
    if (flags & VARIANT_ALPHABOOL) text = v.boolVal != 0 ? "True" : "False";
    else text = v.boolVal != 0 ? "-1" : "0";
  } else if (v.vt == VT_R4 || v.vt == VT_R8) {
    char buffer[64];
    const double value = v.vt == VT_R4 ? double(v.fltVal) : v.dblVal;
    const auto done = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general,
                                    v.vt == VT_R4 ? 7 : 15);
    text.assign(buffer, done.ptr);
    for (char& c : text)
      if (c == 'e') c = 'E';
  } else if (v.vt != VT_EMPTY) {
    text = std::to_string(NumberOf(v).integer);
  }
  std::u16string wide(text.begin(), text.end());
  *out = SysAllocStringLen(wide.data(), UINT(wide.size()));
  return *out != nullptr ? S_OK : E_OUTOFMEMORY;
}

// The value a VT_BYREF variant points at, as a plain variant that owns
// nothing; false for a pointer to another reference.
bool Dereference(const VARIANT& in, VARIANT* out) {
  *out = VARIANT();
  // The reference bit is stripped here so the plain type drives the copy below; a pointer to a
  // VT_VARIANT is the only case that keeps its own inner type.
  const VARTYPE vt = VARTYPE(in.vt & ~VT_BYREF);
  // A null reference has nothing to read, so the call fails with DISP_E_TYPEMISMATCH.
  if (in.byref == nullptr) return false;
  if (vt == VT_VARIANT) {
    // Only one level of reference is followed, so a variant that holds a reference to another
    // reference is refused.
    if (in.pvarVal->vt & VT_BYREF) return false;
    *out = *in.pvarVal;
    return true;
  }
  out->vt = vt;
  if (vt & VT_ARRAY) {
    // The array pointer is copied as it stands; the array is not duplicated.
    out->parray = *in.pparray;
    return true;
  }
  switch (vt) {
    case VT_I1:
    // Copies go by storage width, not by signedness: VT_I1 and VT_UI1 share one byte, and VT_BOOL
    // is copied with the 16-bit types.
    case VT_UI1: out->bVal = *in.pbVal; return true;
    case VT_I2:
    case VT_UI2:
    case VT_BOOL: out->iVal = *in.piVal; return true;
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_ERROR: out->lVal = *in.plVal; return true;
    case VT_R4: out->fltVal = *in.pfltVal; return true;
    case VT_R8: out->dblVal = *in.pdblVal; return true;
    case VT_BSTR: out->bstrVal = *in.pbstrVal; return true;
    case VT_UNKNOWN:
    case VT_DISPATCH: out->punkVal = *in.ppunkVal; return true;
    default: return false;
  }
}

HRESULT Coerce(const VARIANT& v, USHORT flags, VARTYPE vt, VARIANT* out) {
  VariantInit(out);
  // Equal types need no conversion, so VariantCopy makes a full copy, which also covers VT_NULL,
  // VT_ERROR and array targets.
  if (v.vt == vt) return VariantCopy(out, &v);
  HRESULT hr = DISP_E_TYPEMISMATCH;
  // VT_EMPTY counts as a number only as a source, reading as 0; as a target it falls through to
  // DISP_E_TYPEMISMATCH.
  if (IsNumber(vt) && vt != VT_EMPTY) {
    if (IsNumber(v.vt)) {
      hr = ToNumber(NumberOf(v), vt, out);
    } else if (v.vt == VT_BSTR) {
      Number n;
      // The words True and False are matched ignoring case, and only when the target is VT_BOOL;
      // for any other target "True" goes to ParseNumber and fails.
      if (vt == VT_BOOL && (SameTextNoCase(v.bstrVal, u"True") || SameTextNoCase(v.bstrVal, u"False"))) {
        n.integer = SameTextNoCase(v.bstrVal, u"True") ? 1 : 0;
        hr = S_OK;
      } else {
        hr = ParseNumber(v.bstrVal, &n);
      }
      // Text goes through a double, so "3.5" to VT_I4 gives 4 and "300" to VT_UI1 gives
      // DISP_E_OVERFLOW.
      if (SUCCEEDED(hr)) hr = ToNumber(n, vt, out);
    }
  } else if (vt == VT_BSTR && IsNumber(v.vt)) {
    hr = ToText(v, flags, &out->bstrVal);
  } else if ((vt == VT_DISPATCH || vt == VT_UNKNOWN) && (v.vt == VT_DISPATCH || v.vt == VT_UNKNOWN)) {
    // A null interface pointer converts to a null pointer of the other interface type.
    if (v.punkVal == nullptr) {
      out->punkVal = nullptr;
      hr = S_OK;
    } else {
      hr = v.punkVal->QueryInterface(vt == VT_DISPATCH ? IID_IDispatch : IID_IUnknown,
                                     reinterpret_cast<void**>(&out->punkVal));
      // Any QueryInterface failure, including E_NOINTERFACE, is reported as a type mismatch.
      if (FAILED(hr)) hr = DISP_E_TYPEMISMATCH;
    }
  }
  // The type is set only on success, so a failed result stays VT_EMPTY, as VariantInit left it,
  // and owns nothing.
  if (SUCCEEDED(hr)) out->vt = vt;
  return hr;
}

// VT_NULL and VT_ERROR pass this test, but Coerce reaches them only from a source of the same
// type, by copy.
bool IsTarget(VARTYPE vt) { return IsNumber(vt) || vt == VT_BSTR || vt == VT_DISPATCH || vt == VT_UNKNOWN || vt == VT_NULL || vt == VT_ERROR; }

}  // namespace

HRESULT VariantChangeType(VARIANTARG* pvargDest, const VARIANTARG* pvargSrc, USHORT wFlags, VARTYPE vt) {
  // No flag, target type or source is examined until both pointers are known to be non-null.
  if (pvargDest == nullptr || pvargSrc == nullptr) return E_INVALIDARG;
  // The plain copy is the source unless it is a reference, and Dereference then replaces it; no
  // ownership is taken either way.
  VARIANT source = *pvargSrc;
  if ((pvargSrc->vt & VT_BYREF) != 0 && !Dereference(*pvargSrc, &source)) return DISP_E_TYPEMISMATCH;
  // A by-reference target is refused after a bad source reference, so a bad source reports
  // DISP_E_TYPEMISMATCH first.
  if (vt & VT_BYREF) return DISP_E_BADVARTYPE;
  if (!IsTarget(vt)) {
    // Arrays copy as they are; nothing else converts to them.
    if ((vt & VT_ARRAY) != 0 && source.vt == vt) {
      VARIANT copy;
      VariantInit(&copy);
      // The copy is made before the destination is cleared, so a destination that is also the
      // source is still whole when it is copied.
      HRESULT hr = VariantCopy(&copy, &source);
      if (SUCCEEDED(hr)) hr = VariantClear(pvargDest);
      if (FAILED(hr)) {
        VariantClear(&copy);
        return hr;
      }
      *pvargDest = copy;
      return S_OK;
    }
    // Types up to VT_UINT that are not converted here, VT_VARIANT, and arrays of another type are
    // valid types with no conversion, so they give DISP_E_TYPEMISMATCH; any other code gives
    // DISP_E_BADVARTYPE.
    return vt == VT_VARIANT || (vt & VT_ARRAY) != 0 || vt <= VT_UINT ? DISP_E_TYPEMISMATCH : DISP_E_BADVARTYPE;
  }
  VARIANT result;
  HRESULT hr = Coerce(source, wFlags, vt, &result);
  if (FAILED(hr)) return hr;
  // The result is complete before the destination, which may be the source,
  // gives up what it held.
  hr = VariantClear(pvargDest);
  if (FAILED(hr)) {
    // When the destination cannot be cleared, the new result is released and the destination is
    // left as it was.
    VariantClear(&result);
    return hr;
  }
  *pvargDest = result;
  return S_OK;
}
