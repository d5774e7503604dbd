// Element names: validity and the format's order (length first, then the
// upper-cased UTF-16 units).
#pragma once

#include "platform/win_types.h"

namespace cfb {

// Simple upper-case mapping of one UTF-16 unit for the ASCII, Latin-1,
// Latin Extended-A, Greek, Cyrillic and fullwidth Latin letters; every other
// unit maps to itself. Surrogates are compared as they are.
char16_t UpperCaseBeyondAscii(char16_t unit);
inline char16_t UpperCaseUnit(char16_t unit) {
  if (unit < 0x80) return (unit >= u'a' && unit <= u'z') ? char16_t(unit - 0x20) : unit;
  return UpperCaseBeyondAscii(unit);
}

// Negative, zero or positive, as a sorts before, equal to or after b.
int CompareNames(const char16_t* a, size_t aUnits, const char16_t* b, size_t bUnits);

// The length of name when it can name an element: 1 to 31 units.
// STG_E_INVALIDNAME for NULL, empty or longer names.
HRESULT MeasureName(const OLECHAR* name, size_t* units);
// As MeasureName, and also refuses the units that a new element's name may
// not hold: '/', '\', ':' and '!'.
HRESULT MeasureNewName(const OLECHAR* name, size_t* units);

}  // namespace cfb
