#include "platform/storage/cfb_name.h"

#include "platform/storage/cfb_format.h"
#include "platform/storage.h"

namespace cfb {

int CompareNames(const char16_t* a, size_t aUnits, const char16_t* b, size_t bUnits) {
  if (aUnits != bUnits) return aUnits < bUnits ? -1 : 1;
  for (size_t i = 0; i < aUnits; ++i) {
    // Most units of names compared in a lookup are equal as they stand.
    if (a[i] == b[i]) continue;
    // Names are mostly ASCII, where only a to z have an upper case: a
    // lookup compares several names, and the table is a call per unit.
    char16_t x = a[i], y = b[i];
    if ((x | y) < 0x80) {
      x = char16_t(x - (x >= u'a' && x <= u'z' ? 32 : 0));
      y = char16_t(y - (y >= u'a' && y <= u'z' ? 32 : 0));
    } else {
      x = UpperCaseUnit(x);
      y = UpperCaseUnit(y);
    }
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

HRESULT MeasureName(const OLECHAR* name, size_t* units) {
  if (name == nullptr) return STG_E_INVALIDNAME;
  size_t n = 0;
  while (n <= kMaxNameUnits && name[n] != 0) ++n;
  if (n == 0 || n > kMaxNameUnits) return STG_E_INVALIDNAME;
  *units = n;
  return S_OK;
}

HRESULT MeasureNewName(const OLECHAR* name, size_t* units) {
  HRESULT hr = MeasureName(name, units);
  if (FAILED(hr)) return hr;
  for (size_t i = 0; i < *units; ++i)
    if (name[i] == u'/' || name[i] == u'\\' || name[i] == u':' || name[i] == u'!') return STG_E_INVALIDNAME;
  return S_OK;
}

}  // namespace cfb
