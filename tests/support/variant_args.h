// VARIANT arguments for late-bound calls in tests. A text variant owns its
// BSTR: the caller clears it with VariantClear.
#pragma once

#include <string>

#include "platform/automation.h"

namespace vnf_test {

inline VARIANT Long(LONG value) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_I4;
  v.lVal = value;
  return v;
}

inline VARIANT Double(DOUBLE value) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_R8;
  v.dblVal = value;
  return v;
}

// A by-reference argument of type vt that points at target.
inline VARIANT Ref(VARTYPE vt, void* target) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VARTYPE(VT_BYREF | vt);
  v.byref = target;
  return v;
}

inline VARIANT Text(const char16_t* text) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BSTR;
  v.bstrVal = SysAllocString(text);
  return v;
}

inline VARIANT Text(const std::u16string& text) { return Text(text.c_str()); }

}  // namespace vnf_test
