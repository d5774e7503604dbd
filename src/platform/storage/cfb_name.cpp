#include "platform/storage/cfb_name.h"

#include "platform/storage/cfb_format.h"
#include "platform/storage.h"

namespace cfb {

char16_t UpperCaseBeyondAscii(char16_t c) {
  if (c < 0x100) {
    if (c == 0xB5) return 0x039C;
    if (c == 0xFF) return 0x0178;
    if (c >= 0xE0 && c != 0xF7 && c != 0xDF) return char16_t(c - 0x20);
    return c;
  }
  if (c < 0x180) {
    if (c == 0x131) return u'I';
    if (c == 0x17F) return u'S';
    if ((c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177)) return char16_t(c & ~1u);
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c & 1) ? c : char16_t(c - 1);
    return c;
  }
  if (c >= 0x3AC && c <= 0x3CE) {
    if (c == 0x3AC) return 0x386;
    if (c <= 0x3AF) return char16_t(c - 0x25);
    if (c == 0x3C2) return 0x3A3;
    if (c >= 0x3B1 && c <= 0x3CB) return char16_t(c - 0x20);
    if (c == 0x3CC) return 0x38C;
    if (c >= 0x3CD) return char16_t(c - 0x3F);
    return c;
  }
  if (c >= 0x430 && c <= 0x44F) return char16_t(c - 0x20);
  if (c >= 0x450 && c <= 0x45F) return char16_t(c - 0x50);
  if (c >= 0xFF41 && c <= 0xFF5A) return char16_t(c - 0x20);
  return c;
}

int CompareNames(const char16_t* a, size_t aUnits, const char16_t* b, size_t bUnits) {
  if (aUnits != bUnits) return aUnits < bUnits ? -1 : 1;
  for (size_t i = 0; i < aUnits; ++i) {
    char16_t x = UpperCaseUnit(a[i]);
    char16_t y = UpperCaseUnit(b[i]);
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
